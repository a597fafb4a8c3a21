<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>TDataFolderNotice</name>
    <message>
        <source>日志文件夹 %1 无法写入（%2），收发日志不会自动保存。</source>
        <translation>The log folder %1 cannot be written (%2); the send and receive logs are not saved automatically.</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>找不到英文界面的翻译文件。</source>
        <translation>The English translation of the user interface was not found.</translation>
    </message>
    <message>
        <source>程序所在的文件夹不能写入，设置保存在：%1</source>
        <translation>The program&apos;s folder cannot be written; the settings are kept in: %1</translation>
    </message>
    <message>
        <source>使用指定的设置文件。</source>
        <translation>Use the given settings file.</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>file</translation>
    </message>
    <message>
        <source>设置文件和日志文件夹放在程序旁边。</source>
        <translation>Keep the settings file and the log folder beside the program.</translation>
    </message>
    <message>
        <source>界面语言：zh（中文，默认）或 en（英文）。</source>
        <translation>Language of the user interface: zh (Chinese, the default) or en (English).</translation>
    </message>
    <message>
        <source>启动后立即建立连接。</source>
        <translation>Open the link at start.</translation>
    </message>
    <message>
        <source>无法打开显示：请设置 DISPLAY，或在命令行下使用 orvane-cli</source>
        <translation>cannot open a display: set DISPLAY, or use orvane-cli for the command line</translation>
    </message>
    <message>
        <source>Orvane：Modbus 主站（客户端）测试工具。</source>
        <translation>Orvane: a Modbus master (client) test utility.</translation>
    </message>
    <message>
        <source>多余的参数：%1</source>
        <translation>Unexpected arguments: %1</translation>
    </message>
    <message>
        <source>--lang 只能是 zh 或 en：%1</source>
        <translation>--lang takes zh or en, not: %1</translation>
    </message>
    <message>
        <source>--config 需要一个文件名。</source>
        <translation>--config needs a file name.</translation>
    </message>
    <message>
        <source>设置文件不能是文件夹：%1</source>
        <translation>The settings file cannot be a folder: %1</translation>
    </message>
</context>
<context>
    <name>CoreText</name>
    <message>
        <source>服务器不接受的功能码(该寄存器区域不存在)</source>
        <translation>Illegal function (no such area)</translation>
    </message>
    <message>
        <source>服务器不接受的数据地址(或长度超限)</source>
        <translation>Illegal data address or length</translation>
    </message>
    <message>
        <source>服务器不接受的数据值</source>
        <translation>Illegal data value</translation>
    </message>
    <message>
        <source>从站设备故障</source>
        <translation>Slave device failure</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>Acknowledge</translation>
    </message>
    <message>
        <source>从属设备忙</source>
        <translation>Slave device busy</translation>
    </message>
    <message>
        <source>存储奇偶性差错</source>
        <translation>Memory parity error</translation>
    </message>
    <message>
        <source>不可用网关路径</source>
        <translation>Gateway path unavailable</translation>
    </message>
    <message>
        <source>网关目标设备响应失败</source>
        <translation>Gateway target did not respond</translation>
    </message>
    <message>
        <source>Modbus 服务器返回数据检验错误</source>
        <translation>Modbus server answer failed its check (CRC/LRC)</translation>
    </message>
    <message>
        <source>Modbus 服务器返回数据长度不规范</source>
        <translation>Modbus server answer has an invalid length</translation>
    </message>
    <message>
        <source>无效</source>
        <translation>invalid</translation>
    </message>
    <message>
        <source>备用
鼠标右键选择</source>
        <translation>Spare
right-click to choose</translation>
    </message>
    <message>
        <source>字符
(AB)</source>
        <translation>Text
(AB)</translation>
    </message>
    <message>
        <source>Signed 有符号整数(AB)</source>
        <translation>Signed integer (AB)</translation>
    </message>
    <message>
        <source>Signed 有符号整数(BA)</source>
        <translation>Signed integer (BA)</translation>
    </message>
    <message>
        <source>UnSigned 无符号整数(AB)</source>
        <translation>UnSigned integer (AB)</translation>
    </message>
    <message>
        <source>UnSigned 无符号整数(BA)</source>
        <translation>UnSigned integer (BA)</translation>
    </message>
    <message>
        <source>LongWord 无符号整数(AB CD)</source>
        <translation>LongWord unsigned integer (AB CD)</translation>
    </message>
    <message>
        <source>LongWord 无符号整数(CD AB)</source>
        <translation>LongWord unsigned integer (CD AB)</translation>
    </message>
    <message>
        <source>LongWord 无符号整数(BA DC)</source>
        <translation>LongWord unsigned integer (BA DC)</translation>
    </message>
    <message>
        <source>LongWord 无符号整数(DC BA)</source>
        <translation>LongWord unsigned integer (DC BA)</translation>
    </message>
    <message>
        <source>LongInt 有符号整数(AB CD)</source>
        <translation>LongInt signed integer (AB CD)</translation>
    </message>
    <message>
        <source>LongInt 有符号整数(CD AB)</source>
        <translation>LongInt signed integer (CD AB)</translation>
    </message>
    <message>
        <source>LongInt 有符号整数(BA DC)</source>
        <translation>LongInt signed integer (BA DC)</translation>
    </message>
    <message>
        <source>LongInt 有符号整数(DC BA)</source>
        <translation>LongInt signed integer (DC BA)</translation>
    </message>
    <message>
        <source>Float 单精度浮点(AB CD)</source>
        <translation>Float single precision (AB CD)</translation>
    </message>
    <message>
        <source>Float 单精度浮点(CD AB)</source>
        <translation>Float single precision (CD AB)</translation>
    </message>
    <message>
        <source>Float 单精度浮点(BA DC)</source>
        <translation>Float single precision (BA DC)</translation>
    </message>
    <message>
        <source>Float 单精度浮点(DC BA)</source>
        <translation>Float single precision (DC BA)</translation>
    </message>
    <message>
        <source>Double 双精度浮点(AB CD EF GH)</source>
        <translation>Double double precision (AB CD EF GH)</translation>
    </message>
    <message>
        <source>Double 双精度浮点(GH EF CD AB)</source>
        <translation>Double double precision (GH EF CD AB)</translation>
    </message>
    <message>
        <source>Double 双精度浮点(BA DC FE HG)</source>
        <translation>Double double precision (BA DC FE HG)</translation>
    </message>
    <message>
        <source>Double 双精度浮点(HG FE DC BA)</source>
        <translation>Double double precision (HG FE DC BA)</translation>
    </message>
    <message>
        <source>字符(AB)</source>
        <translation>Text (AB)</translation>
    </message>
    <message>
        <source>二进制数据有误！<byte value="xd"/><byte value="xd"/>请重新输入数据！</source>
        <translation>Invalid binary data!<byte value="xd"/><byte value="xd"/>Please enter the data again!</translation>
    </message>
    <message>
        <source>Word 16位无符号整数 数据超限！<byte value="xd"/>数据范围：0 .. 65535<byte value="xd"/><byte value="xd"/>请重新输入数据！</source>
        <translation>Word 16-bit unsigned integer out of range!<byte value="xd"/>Range: 0 .. 65535<byte value="xd"/><byte value="xd"/>Please enter the data again!</translation>
    </message>
    <message>
        <source>Smallint 16位有符号整数 数据超限！<byte value="xd"/>数据范围：-32768 .. 32767<byte value="xd"/><byte value="xd"/>请重新输入数据！</source>
        <translation>Smallint 16-bit signed integer out of range!<byte value="xd"/>Range: -32768 .. 32767<byte value="xd"/><byte value="xd"/>Please enter the data again!</translation>
    </message>
    <message>
        <source>Smallint数据有误！<byte value="xd"/>数据范围：-32768 .. 32767<byte value="xd"/><byte value="xd"/>请重新输入数据！</source>
        <translation>Invalid Smallint data!<byte value="xd"/>Range: -32768 .. 32767<byte value="xd"/><byte value="xd"/>Please enter the data again!</translation>
    </message>
    <message>
        <source>UnSigned 16位无符号整数 数据超限！<byte value="xd"/>数据范围：0 .. 65535<byte value="xd"/><byte value="xd"/>请重新输入数据！</source>
        <translation>UnSigned 16-bit unsigned integer out of range!<byte value="xd"/>Range: 0 .. 65535<byte value="xd"/><byte value="xd"/>Please enter the data again!</translation>
    </message>
    <message>
        <source>UnSigned 16位无符号整数 数据有误！<byte value="xd"/>数据范围：0 .. 65535<byte value="xd"/><byte value="xd"/>请重新输入数据！</source>
        <translation>Invalid UnSigned 16-bit unsigned integer!<byte value="xd"/>Range: 0 .. 65535<byte value="xd"/><byte value="xd"/>Please enter the data again!</translation>
    </message>
    <message>
        <source>LongWord 32位无符号整数 数据有误！<byte value="xd"/>数据范围：0 .. 4294967295<byte value="xd"/><byte value="xd"/>请重新输入数据！</source>
        <translation>Invalid LongWord 32-bit unsigned integer!<byte value="xd"/>Range: 0 .. 4294967295<byte value="xd"/><byte value="xd"/>Please enter the data again!</translation>
    </message>
    <message>
        <source>LongInt 32位有符号整数 数据有误！<byte value="xd"/>数据范围：-2147483648 .. 2147483647<byte value="xd"/><byte value="xd"/>请重新输入数据！</source>
        <translation>Invalid LongInt 32-bit signed integer!<byte value="xd"/>Range: -2147483648 .. 2147483647<byte value="xd"/><byte value="xd"/>Please enter the data again!</translation>
    </message>
    <message>
        <source>Float 单精度浮点数据超限！<byte value="xd"/>数据范围：-3.4E38 .. 3.4E38<byte value="xd"/><byte value="xd"/>请重新输入数据！</source>
        <translation>Float single precision out of range!<byte value="xd"/>Range: -3.4E38 .. 3.4E38<byte value="xd"/><byte value="xd"/>Please enter the data again!</translation>
    </message>
    <message>
        <source>Float数据有误！<byte value="xd"/>数据范围：-3.4E38 .. 3.4E38<byte value="xd"/><byte value="xd"/>请重新输入数据！</source>
        <translation>Invalid Float data!<byte value="xd"/>Range: -3.4E38 .. 3.4E38<byte value="xd"/><byte value="xd"/>Please enter the data again!</translation>
    </message>
    <message>
        <source>Double数据超限！<byte value="xd"/>数据范围：--1.79E308) .. 1.79E308<byte value="xd"/><byte value="xd"/>请重新输入数据！</source>
        <translation>Double out of range!<byte value="xd"/>Range: -1.79E308 .. 1.79E308<byte value="xd"/><byte value="xd"/>Please enter the data again!</translation>
    </message>
    <message>
        <source>Double数据有误！数据范围：--1.79E308) .. 1.79E308<byte value="xd"/><byte value="xd"/>请重新输入数据！</source>
        <translation>Invalid Double data! Range: -1.79E308 .. 1.79E308<byte value="xd"/><byte value="xd"/>Please enter the data again!</translation>
    </message>
    <message>
        <source>输入的字符串长度过长！超出设定的读写长度区域<byte value="xd"/><byte value="xd"/>请重新输入字符串！</source>
        <translation>The text is too long for the registers of the read!<byte value="xd"/><byte value="xd"/>Please enter the text again!</translation>
    </message>
    <message>
        <source>输入缓冲区字符溢出，或在收到文件接收结束表示符后，又接到字符。</source>
        <translation>Input buffer overflow, or a character arrived after the end-of-file character.</translation>
    </message>
    <message>
        <source>缓冲区字符溢出，有数据丢失。</source>
        <translation>Character buffer overrun; data was lost.</translation>
    </message>
    <message>
        <source>奇偶检验错误。</source>
        <translation>Parity error.</translation>
    </message>
    <message>
        <source>检测到有个侦差错.</source>
        <translation>Framing error detected.</translation>
    </message>
    <message>
        <source>硬件检测到有个终止条件.</source>
        <translation>The hardware detected a break condition.</translation>
    </message>
    <message>
        <source>在输出缓冲区已满的情况下，尝试输出字符。</source>
        <translation>Tried to send a character while the output buffer was full.</translation>
    </message>
    <message>
        <source>仅用于win95: 有相应设备使用时间事件超时.</source>
        <translation>Windows 95 only: device time-out.</translation>
    </message>
    <message>
        <source>设备通信中出现一个I/O错误.</source>
        <translation>An I/O error occurred while talking to the device.</translation>
    </message>
    <message>
        <source>仅用于win95: 没有选择相应的驱动.</source>
        <translation>Windows 95 only: no driver selected.</translation>
    </message>
    <message>
        <source>仅用于win95: 相应的驱动超出了文件的范围。</source>
        <translation>Windows 95 only: the driver is out of paper.</translation>
    </message>
    <message>
        <source>要求的模式不支持, 或hFile 句柄的参数是非法的。</source>
        <translation>The requested mode is not supported, or the file handle is invalid.</translation>
    </message>
    <message>
        <source>接收-连接中断，重试中！</source>
        <translation>Receive: the link was interrupted, retrying!</translation>
    </message>
    <message>
        <source>不能创建事件<byte value="xd"/>Unable to create event</source>
        <translation>Unable to create event</translation>
    </message>
    <message>
        <source>不能创建读取数据线程<byte value="xd"/>Unable to create read thread</source>
        <translation>Unable to create read thread</translation>
    </message>
    <message>
        <source>不能创建写数线程<byte value="xd"/>Unable to create write thread</source>
        <translation>Unable to create write thread</translation>
    </message>
    <message>
        <source>01H功能码读取线圈(0xxxx)，返回%1开始连续%2位状态</source>
        <translation>FC 01H read coils (0xxxx): %2 bits from %1</translation>
    </message>
    <message>
        <source>02H功能码读取离散输入寄存器(1xxxx)，返回%1开始连续%2位状态</source>
        <translation>FC 02H read discrete inputs (1xxxx): %2 bits from %1</translation>
    </message>
    <message>
        <source>03H功能码读取保持寄存器(Holding Register)(4xxxx)，返回%1开始连续%2位数据</source>
        <translation>FC 03H read holding registers (4xxxx): %2 registers from %1</translation>
    </message>
    <message>
        <source>04H功能码读取输入寄存器(Input Register)(3xxxx)，返回%1开始连续%2位数据</source>
        <translation>FC 04H read input registers (3xxxx): %2 registers from %1</translation>
    </message>
    <message>
        <source>05H功能码写单个线圈寄存器(Output Coil)(0xxxx)，返回%1位为%2</source>
        <translation>FC 05H write single coil (0xxxx): coil %1 is %2</translation>
    </message>
    <message>
        <source>06H功能码写单个保持寄存器(Holding Register)(4xxxx)，设置%1为%2</source>
        <translation>FC 06H write single holding register (4xxxx): %1 set to %2</translation>
    </message>
    <message>
        <source>0FH功能码写多个线圈寄存器(Output Coil)(0xxxx)，写入%1开始的连续%2位 </source>
        <translation>FC 0FH write multiple coils (0xxxx): %2 coils from %1 </translation>
    </message>
    <message>
        <source>10H功能码写多个保持寄存器(Holding Register)(4xxxx)，写入%1开始的连续%2个数据 </source>
        <translation>FC 10H write multiple holding registers (4xxxx): %2 registers from %1 </translation>
    </message>
    <message>
        <source>01H功能码 读线圈(0xxxx) 异常!--%1</source>
        <translation>FC 01H read coils (0xxxx) exception!--%1</translation>
    </message>
    <message>
        <source>02H功能码 读输入离散量 (1xxxx) 异常!--%1</source>
        <translation>FC 02H read discrete inputs (1xxxx) exception!--%1</translation>
    </message>
    <message>
        <source>03H功能码 读取多个保持寄存器 (4xxxx) 异常!--%1</source>
        <translation>FC 03H read holding registers (4xxxx) exception!--%1</translation>
    </message>
    <message>
        <source>04H功能码 读输入寄存器 (3xxxx) 异常!--%1</source>
        <translation>FC 04H read input registers (3xxxx) exception!--%1</translation>
    </message>
    <message>
        <source>05H功能码 写单个线圈 (0xxxx) 异常!--%1</source>
        <translation>FC 05H write coil (0xxxx) exception!--%1</translation>
    </message>
    <message>
        <source>06H功能码 写单个保持寄存器 (4xxxx) 异常!--%1</source>
        <translation>FC 06H write register (4xxxx) exception!--%1</translation>
    </message>
    <message>
        <source>0FH功能码 写多个线圈 (0xxxx) 异常!--%1</source>
        <translation>FC 0FH write coils (0xxxx) exception!--%1</translation>
    </message>
    <message>
        <source>10H功能码 写多个保持寄存器 (4xxxx) 异常!--%1</source>
        <translation>FC 10H write registers (4xxxx) exception!--%1</translation>
    </message>
    <message>
        <source>16H功能码 屏蔽写保持寄存器 异常!--%1</source>
        <translation>FC 16H mask write holding register exception!--%1</translation>
    </message>
    <message>
        <source>17H功能码 读写多个保持寄存器 异常!--%1</source>
        <translation>FC 17H read/write multiple holding registers exception!--%1</translation>
    </message>
    <message>
        <source>%1H功能码 异常!--%2</source>
        <translation>FC %1H exception!--%2</translation>
    </message>
    <message>
        <source>Modbus 服务器在%1秒内无应答</source>
        <translation>Modbus server did not answer within %1 s</translation>
    </message>
    <message>
        <source>Modbus 服务器在%1秒内无相符的应答（收到的应答与请求不符）</source>
        <translation>Modbus server gave no fitting answer within %1 s (an answer came that does not fit the request)</translation>
    </message>
    <message>
        <source>Modbus 服务器返回的功能码%1H与请求的功能码%2H不符</source>
        <translation>Modbus server answered with function code %1H to a request of function code %2H</translation>
    </message>
    <message>
        <source>Modbus 服务器返回的%1H写入应答与请求的地址或数值不符</source>
        <translation>Modbus server&apos;s %1H write echo differs from the request&apos;s address or value</translation>
    </message>
    <message>
        <source>%1 连接成功！</source>
        <translation>%1 connected!</translation>
    </message>
    <message>
        <source>%1 断开连接!</source>
        <translation>%1 disconnected!</translation>
    </message>
    <message>
        <source>%1 连接失败！</source>
        <translation>%1 connection failed!</translation>
    </message>
    <message>
        <source>%1 连接失败！%2</source>
        <translation>%1 connection failed! %2</translation>
    </message>
    <message>
        <source>%1 打开失败！</source>
        <translation>%1 could not be opened!</translation>
    </message>
    <message>
        <source>%1打开失败！%2</source>
        <translation>%1 could not be opened! %2</translation>
    </message>
    <message>
        <source>接收-连接异常（%1），重试中！</source>
        <translation>Receive: link error (%1), retrying!</translation>
    </message>
    <message>
        <source>打开 %1 端口错误<byte value="xd"/>Error opening serial port%2</source>
        <translation>Error opening serial port %1%2</translation>
    </message>
    <message>
        <source>定义端口名 %1 错误<byte value="xd"/>File handle is not a comm handle </source>
        <translation>Port name %1 is wrong: the file handle is not a serial port</translation>
    </message>
    <message>
        <source>Modbus命令(%1)是错误命令</source>
        <translation>Modbus command (%1) is not a valid command</translation>
    </message>
    <message>
        <source>Modbus命令中数据长度 (%1)超出数据范围！</source>
        <translation>The data length (%1) of the Modbus command is out of range!</translation>
    </message>
    <message>
        <source>Modbus命令中校验位(%1)数据错误！</source>
        <translation>The check digits (%1) of the Modbus command are wrong!</translation>
    </message>
    <message>
        <source>%1TickCount:%2毫秒%3</source>
        <translation>%1TickCount:%2ms%3</translation>
    </message>
    <message>
        <source>%1:%2</source>
        <translation>%1:%2</translation>
    </message>
</context>
<context>
    <name>DataGrids</name>
    <message>
        <source>线圈寄存器 功能码：<byte value="xd"/>
读取-01H、<byte value="xd"/>
写入-05H、多数据写入-0FH</source>
        <translation>Coils, function codes:<byte value="xd"/>
read 01H,<byte value="xd"/>
write 05H, write multiple 0FH</translation>
    </message>
    <message>
        <source>离散输入寄存器<byte value="xd"/>
功能码：读取-02H</source>
        <translation>Discrete inputs<byte value="xd"/>
function code: read 02H</translation>
    </message>
    <message>
        <source>保持寄存器<byte value="xd"/>
读取-03H<byte value="xd"/>
写入-06H、多数据写入-10H</source>
        <translation>Holding registers<byte value="xd"/>
read 03H<byte value="xd"/>
write 06H, write multiple 10H</translation>
    </message>
    <message>
        <source>输入寄存器<byte value="xd"/>
功能码：读取-04H</source>
        <translation>Input registers<byte value="xd"/>
function code: read 04H</translation>
    </message>
    <message>
        <source>选择不同寄存器，功能码不同<byte value="xd"/>
具体见各寄存器表头标题提示</source>
        <translation>Each register type has its own function codes;<byte value="xd"/>
see the hint on each table&apos;s title</translation>
    </message>
    <message>
        <source>空</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Signed (2 Byte)有符号整数(AB)</source>
        <translation>Signed (2 Byte) signed integer (AB)</translation>
    </message>
    <message>
        <source>Signed (2 Byte)有符号整数(BA)</source>
        <translation>Signed (2 Byte) signed integer (BA)</translation>
    </message>
    <message>
        <source>UnSigned(2 Byte)无符号整数(AB)</source>
        <translation>UnSigned (2 Byte) unsigned integer (AB)</translation>
    </message>
    <message>
        <source>UnSigned(2 Byte)无符号整数(BA)</source>
        <translation>UnSigned (2 Byte) unsigned integer (BA)</translation>
    </message>
    <message>
        <source>LongWord (4 Byte)无符号整数(AB CD)</source>
        <translation>LongWord (4 Byte) unsigned integer (AB CD)</translation>
    </message>
    <message>
        <source>LongWord (4 Byte)无符号整数(CD AB)</source>
        <translation>LongWord (4 Byte) unsigned integer (CD AB)</translation>
    </message>
    <message>
        <source>LongWord (4 Byte)无符号整数(BA DC)</source>
        <translation>LongWord (4 Byte) unsigned integer (BA DC)</translation>
    </message>
    <message>
        <source>LongWord (4 Byte)无符号整数(DC BA)</source>
        <translation>LongWord (4 Byte) unsigned integer (DC BA)</translation>
    </message>
    <message>
        <source>LongInt (4 Byte)有符号整数(AB CD)</source>
        <translation>LongInt (4 Byte) signed integer (AB CD)</translation>
    </message>
    <message>
        <source>LongInt (4 Byte)有符号整数(CD AB)</source>
        <translation>LongInt (4 Byte) signed integer (CD AB)</translation>
    </message>
    <message>
        <source>LongInt (4 Byte)有符号整数(BA DC)</source>
        <translation>LongInt (4 Byte) signed integer (BA DC)</translation>
    </message>
    <message>
        <source>LongInt (4 Byte)有符号整数(DC BA)</source>
        <translation>LongInt (4 Byte) signed integer (DC BA)</translation>
    </message>
    <message>
        <source>Float(4 Byte)单精度浮点(AB CD)</source>
        <translation>Float (4 Byte) single precision (AB CD)</translation>
    </message>
    <message>
        <source>Float(4 Byte)单精度浮点(CD AB)</source>
        <translation>Float (4 Byte) single precision (CD AB)</translation>
    </message>
    <message>
        <source>Float(4 Byte)单精度浮点(BA DC)</source>
        <translation>Float (4 Byte) single precision (BA DC)</translation>
    </message>
    <message>
        <source>Float(4 Byte)单精度浮点(DC BA)</source>
        <translation>Float (4 Byte) single precision (DC BA)</translation>
    </message>
    <message>
        <source>Double(8 byte)双精度浮点(AB CD EF GH)</source>
        <translation>Double (8 Byte) double precision (AB CD EF GH)</translation>
    </message>
    <message>
        <source>Double(8 byte)双精度浮点(GH EF CD AB)</source>
        <translation>Double (8 Byte) double precision (GH EF CD AB)</translation>
    </message>
    <message>
        <source>Double(8 byte)双精度浮点(BA DC FE HG)</source>
        <translation>Double (8 Byte) double precision (BA DC FE HG)</translation>
    </message>
    <message>
        <source>Double(8 byte)双精度浮点(HG FE DC BA)</source>
        <translation>Double (8 Byte) double precision (HG FE DC BA)</translation>
    </message>
    <message>
        <source>String 字符 (AB)</source>
        <translation>String text (AB)</translation>
    </message>
    <message>
        <source>双击修改状态</source>
        <translation>Double-click to change the state</translation>
    </message>
    <message>
        <source>双击修改数据</source>
        <translation>Double-click to change the value</translation>
    </message>
    <message>
        <source>Word(2)
无符号整数</source>
        <translation>Word(2)
unsigned</translation>
    </message>
    <message>
        <source>功能码0FH写入多数据:首地址</source>
        <translation>FC 0FH write multiple: first address </translation>
    </message>
    <message>
        <source>长度:</source>
        <translation> length:</translation>
    </message>
    <message>
        <source>功能码10H写入多数据:首地址</source>
        <translation>FC 10H write multiple: first address </translation>
    </message>
    <message>
        <source>地址=</source>
        <translation>Address=</translation>
    </message>
    <message>
        <source>类型: %1</source>
        <translation>Type: %1</translation>
    </message>
    <message>
        <source>单位: %1</source>
        <translation>Unit: %1</translation>
    </message>
    <message>
        <source>比例: %1  偏移: %2</source>
        <translation>Scale: %1  Offset: %2</translation>
    </message>
    <message>
        <source>说明: %1</source>
        <translation>Description: %1</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>工程值</source>
        <translation>Eng. value</translation>
    </message>
</context>
<context>
    <name>TAboutForm</name>
    <message>
        <source>关于 Orvane All In</source>
        <translation>About Orvane All In</translation>
    </message>
    <message>
        <source>Orvane</source>
        <translation>Orvane</translation>
    </message>
    <message>
        <source>Ver</source>
        <translation>Ver</translation>
    </message>
    <message>
        <source>意见与问题反馈</source>
        <translation>Feedback</translation>
    </message>
    <message>
        <source>发送邮件给开发者</source>
        <translation>Mail the developers</translation>
    </message>
    <message>
        <source>问题反馈：项目的问题跟踪</source>
        <translation>Report a problem</translation>
    </message>
    <message>
        <source>点击图片放大</source>
        <translation>Click the picture to enlarge it</translation>
    </message>
    <message>
        <source>Modbus 主站</source>
        <translation>Modbus master</translation>
    </message>
    <message>
        <source>欢迎试用并反馈意见，帮助 Orvane 做得更好。</source>
        <translation>Your feedback helps make Orvane better.</translation>
    </message>
    <message>
        <source>Orvane all modes</source>
        <translation>Orvane all modes</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;b&gt;Orvane %1&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Orvane 是 Modbus 主站（客户端）测试工具，供调试和投运 Modbus 设备的工程师使用。一个窗口一次连接一个从站，支持八种工作方式：Modbus TCP、Modbus UDP、串口上的 Modbus RTU 和 Modbus ASCII，以及通过 TCP 或 UDP 传送的 RTU、ASCII 帧。&lt;/p&gt;&lt;p&gt;功能：&lt;/p&gt;&lt;ul&gt;&lt;li&gt;读取线圈、离散输入、保持寄存器、输入寄存器（01H～04H），可单次或定时自动读取；&lt;/li&gt;&lt;li&gt;四个数据表显示数值，寄存器可选 21 种显示格式（16/32 位整数、单双精度浮点的各种字节顺序、字符）；&lt;/li&gt;&lt;li&gt;在表中修改数值并写入（05H、06H、0FH、10H）；&lt;/li&gt;&lt;li&gt;逐字段组帧或直接输入十六进制命令，检查长度、CRC 或 LRC 后发送；&lt;/li&gt;&lt;li&gt;收发日志带时间戳和字节数，过长时自动保存为文件。&lt;/li&gt;&lt;/ul&gt;&lt;p&gt;&lt;b&gt;版本记录&lt;/b&gt;&lt;/p&gt;&lt;p&gt;%1：第一个版本，在 Linux 上运行（Qt 6）。&lt;/p&gt;&lt;p&gt;&lt;b&gt;使用条款&lt;/b&gt;&lt;/p&gt;&lt;p&gt;本程序按现状提供，不附带任何明示或默示的担保。向设备写入数据前请确认地址和数值，因使用本程序造成的任何损失由使用者自行承担。&lt;/p&gt;&lt;p&gt;本程序以 MIT 许可证发布，许可证全文见随程序提供的 LICENSE 文件。&lt;/p&gt;&lt;p&gt;&lt;b&gt;联系&lt;/b&gt;&lt;/p&gt;&lt;p&gt;问题与建议请提交到项目的问题跟踪。&lt;/p&gt;</source>
        <translation>&lt;p&gt;&lt;b&gt;Orvane %1&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Orvane is a Modbus master (client) test utility for engineers who debug and commission Modbus devices. One window talks to one slave over one link at a time, in eight work modes: Modbus TCP, Modbus UDP, Modbus RTU and Modbus ASCII on a serial port, and RTU or ASCII frames carried over TCP or UDP.&lt;/p&gt;&lt;p&gt;Features:&lt;/p&gt;&lt;ul&gt;&lt;li&gt;Read coils, discrete inputs, holding registers and input registers (01H to 04H), once or automatically at an interval;&lt;/li&gt;&lt;li&gt;four data tables; registers in 21 display formats (16/32-bit integers, single and double precision floating point in every byte order, text);&lt;/li&gt;&lt;li&gt;change values in the tables and write them (05H, 06H, 0FH, 10H);&lt;/li&gt;&lt;li&gt;build a frame field by field or type a hex command; its length and CRC or LRC are checked before it is sent;&lt;/li&gt;&lt;li&gt;traffic logs with time stamps and byte counts, saved to files automatically when they grow long.&lt;/li&gt;&lt;/ul&gt;&lt;p&gt;&lt;b&gt;Version history&lt;/b&gt;&lt;/p&gt;&lt;p&gt;%1: first version, running on Linux (Qt 6).&lt;/p&gt;&lt;p&gt;&lt;b&gt;Terms of use&lt;/b&gt;&lt;/p&gt;&lt;p&gt;This program is provided as is, without any warranty, express or implied. Check addresses and values before you write to a device; any loss caused by using this program is borne by the user.&lt;/p&gt;&lt;p&gt;This program is released under the MIT licence; the full text is in the LICENSE file that comes with it.&lt;/p&gt;&lt;p&gt;&lt;b&gt;Contact&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Please send problems and suggestions to the project&apos;s issue tracker.&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>TCommandComposer</name>
    <message>
        <source>正在转换数据...</source>
        <translation>Converting data...</translation>
    </message>
</context>
<context>
    <name>TDataChangeForm</name>
    <message>
        <source>数据修改</source>
        <translation>Change value</translation>
    </message>
    <message>
        <source>Output Register:</source>
        <translation>Output Register:</translation>
    </message>
    <message>
        <source>40001</source>
        <translation>40001</translation>
    </message>
    <message>
        <source>Hex</source>
        <translation>Hex</translation>
    </message>
    <message>
        <source>Word</source>
        <translation>Word</translation>
    </message>
    <message>
        <source>True</source>
        <translation>True</translation>
    </message>
    <message>
        <source>False</source>
        <translation>False</translation>
    </message>
    <message>
        <source>二进制 Bin</source>
        <translation>Binary Bin</translation>
    </message>
    <message>
        <source>0000 0000 0000 0000;_</source>
        <translation>0000 0000 0000 0000;_</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TLogPanes</name>
    <message>
        <source>日志全部保留</source>
        <translation>Keep all logs</translation>
    </message>
    <message>
        <source>日志保留 %1 MB</source>
        <translation>Keep logs: %1 MB</translation>
    </message>
    <message>
        <source>日志保留 %1 GB</source>
        <translation>Keep logs: %1 GB</translation>
    </message>
    <message>
        <source>日志保留 %1 天</source>
        <translation>Keep logs: %1 days</translation>
    </message>
    <message>
        <source>日志保留 %1 MB / %2 天</source>
        <translation>Keep logs: %1 MB / %2 days</translation>
    </message>
    <message>
        <source>磁盘已满</source>
        <translation>disk full</translation>
    </message>
    <message>
        <source>没有写入权限</source>
        <translation>no write permission</translation>
    </message>
    <message>
        <source>文件夹不存在</source>
        <translation>folder does not exist</translation>
    </message>
    <message>
        <source>日志未能保存到 %1（%2），窗格已清空</source>
        <translation>The log could not be saved to %1 (%2); the pane was cleared</translation>
    </message>
    <message>
        <source>日志未能保存到 %1（%2），内容仍在窗格中</source>
        <translation>The log could not be saved to %1 (%2); it is still in the pane</translation>
    </message>
    <message>
        <source>接收日志</source>
        <translation>Received log</translation>
    </message>
    <message>
        <source>收发日志</source>
        <translation>Traffic log</translation>
    </message>
</context>
<context>
    <name>TMainController</name>
    <message>
        <source>设置文件 %1 无法读取，设置不会保存</source>
        <translation>The settings file %1 cannot be read; the settings will not be saved</translation>
    </message>
    <message>
        <source>设置文件 %1 有无法读取的内容，原文件已另存为 %2</source>
        <translation>The settings file %1 has unreadable content; the original was saved as %2</translation>
    </message>
    <message>
        <source>设置文件 %1 有无法读取的内容，且无法另存，设置不会保存</source>
        <translation>The settings file %1 has unreadable content and could not be copied aside; the settings will not be saved</translation>
    </message>
    <message>
        <source>设置文件 %1 为只读，设置不会保存</source>
        <translation>The settings file %1 is read-only; the settings will not be saved</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>Modbus 通讯测试 4合1(主站)</source>
        <translation>Modbus test utility 4 in 1 (master)</translation>
    </message>
    <message>
        <source>Orvane 4 in 1 Utility Program</source>
        <translation>Orvane 4 in 1 Utility Program</translation>
    </message>
    <message>
        <source>关于 Orvane</source>
        <translation>About Orvane</translation>
    </message>
    <message>
        <source>支持作者</source>
        <translation>Sponsor</translation>
    </message>
    <message>
        <source>置于顶层</source>
        <translation>Stay on top</translation>
    </message>
    <message>
        <source>数据区域</source>
        <translation>Data area</translation>
    </message>
    <message>
        <source>寄存器类型</source>
        <translation>Register type</translation>
    </message>
    <message>
        <source>选择不同寄存器，功能码不同
具体见各寄存器表头标题提示</source>
        <translation>Each register type has its own function codes;
see the hint on each table&apos;s title</translation>
    </message>
    <message>
        <source>Output Coil (Addr: 0xxxx)</source>
        <translation>Output Coil (Addr: 0xxxx)</translation>
    </message>
    <message>
        <source>Input Relay (Addr: 1xxxx)</source>
        <translation>Input Relay (Addr: 1xxxx)</translation>
    </message>
    <message>
        <source>Holding Register (Addr: 4xxxx)</source>
        <translation>Holding Register (Addr: 4xxxx)</translation>
    </message>
    <message>
        <source>Input Register (Addr: 3xxxx)</source>
        <translation>Input Register (Addr: 3xxxx)</translation>
    </message>
    <message>
        <source>起始地址</source>
        <translation>Start addr</translation>
    </message>
    <message>
        <source>地址=40001</source>
        <translation>Address=40001</translation>
    </message>
    <message>
        <source>数据长度</source>
        <translation>Data length</translation>
    </message>
    <message>
        <source>选中时只接受该从站地址的应答</source>
        <translation>When checked, only answers from this slave address are taken</translation>
    </message>
    <message>
        <source>选中时只接受该事务标识的应答</source>
        <translation>When checked, only answers with this transaction identifier are taken</translation>
    </message>
    <message>
        <source>读取数据</source>
        <translation>Read data</translation>
    </message>
    <message>
        <source>手动</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>0.5</source>
        <translation>0.5</translation>
    </message>
    <message>
        <source>秒读取一次</source>
        <translation>s between reads</translation>
    </message>
    <message>
        <source>自动读取次数</source>
        <translation>Auto read count</translation>
    </message>
    <message>
        <source>次</source>
        <translation>times</translation>
    </message>
    <message>
        <source>功能码操作</source>
        <translation>Function codes</translation>
    </message>
    <message>
        <source>MBAP报文头</source>
        <translation>MBAP header</translation>
    </message>
    <message>
        <source>Modbus地址</source>
        <translation>Slave addr</translation>
    </message>
    <message>
        <source>Modbus 地址</source>
        <translation>Modbus address</translation>
    </message>
    <message>
        <source>功能码</source>
        <translation>Function</translation>
    </message>
    <message>
        <source>选择功能码</source>
        <translation>Choose the function code</translation>
    </message>
    <message>
        <source>01H</source>
        <translation>01H</translation>
    </message>
    <message>
        <source>02H</source>
        <translation>02H</translation>
    </message>
    <message>
        <source>03H</source>
        <translation>03H</translation>
    </message>
    <message>
        <source>04H</source>
        <translation>04H</translation>
    </message>
    <message>
        <source>05H</source>
        <translation>05H</translation>
    </message>
    <message>
        <source>06H</source>
        <translation>06H</translation>
    </message>
    <message>
        <source>0FH</source>
        <translation>0FH</translation>
    </message>
    <message>
        <source>10H</source>
        <translation>10H</translation>
    </message>
    <message>
        <source>长度</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>数据(Hex格式)</source>
        <translation>Data (hex)</translation>
    </message>
    <message>
        <source>Modbus指令（HEX格式）</source>
        <translation>Modbus command (hex)</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Check</translation>
    </message>
    <message>
        <source>生成指令</source>
        <translation>Build</translation>
    </message>
    <message>
        <source>Modbus 指令</source>
        <translation>Modbus command</translation>
    </message>
    <message>
        <source>正在转换数据...</source>
        <translation>Converting data...</translation>
    </message>
    <message>
        <source>发送 指令</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>自动发送次数</source>
        <translation>Auto send count</translation>
    </message>
    <message>
        <source>显示设置</source>
        <translation>Display</translation>
    </message>
    <message>
        <source>接收、发送数据时间</source>
        <translation>Time of sent and received data</translation>
    </message>
    <message>
        <source>毫秒数</source>
        <translation>Milliseconds</translation>
    </message>
    <message>
        <source>YYYY-MM-DD HH:NN:SS:ZZZ </source>
        <translation>YYYY-MM-DD HH:NN:SS:ZZZ </translation>
    </message>
    <message>
        <source>NN:SS:ZZZ</source>
        <translation>NN:SS:ZZZ</translation>
    </message>
    <message>
        <source>HH:NN:SS:ZZZ </source>
        <translation>HH:NN:SS:ZZZ </translation>
    </message>
    <message>
        <source>Y-M-D H:N:S:Z </source>
        <translation>Y-M-D H:N:S:Z </translation>
    </message>
    <message>
        <source>H:N:S:Z </source>
        <translation>H:N:S:Z </translation>
    </message>
    <message>
        <source>MM-DD HH:NN:SS:ZZZ </source>
        <translation>MM-DD HH:NN:SS:ZZZ </translation>
    </message>
    <message>
        <source>YYYY/MM/DD HH:NN:SS:ZZZ </source>
        <translation>YYYY/MM/DD HH:NN:SS:ZZZ </translation>
    </message>
    <message>
        <source>MM/DD/YYYY H:N:S:Z </source>
        <translation>MM/DD/YYYY H:N:S:Z </translation>
    </message>
    <message>
        <source>合并显示收发数据</source>
        <translation>Merge sent and received</translation>
    </message>
    <message>
        <source>自动保存收发日志</source>
        <translation>Save the traffic logs automatically</translation>
    </message>
    <message>
        <source>日志文件夹只保留最新的日志文件，每次保存日志时删除更早的</source>
        <translation>Keep only the newest log files in the log folder; older ones go at each save</translation>
    </message>
    <message>
        <source>通讯参数</source>
        <translation>Link</translation>
    </message>
    <message>
        <source>工作模式</source>
        <translation>Work mode</translation>
    </message>
    <message>
        <source>Modbus TCP</source>
        <translation>Modbus TCP</translation>
    </message>
    <message>
        <source>TCP</source>
        <translation>TCP</translation>
    </message>
    <message>
        <source>本机参数 IP</source>
        <translation>Local IP</translation>
    </message>
    <message>
        <source>127.0.0.1</source>
        <translation>127.0.0.1</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>远程参数 IP</source>
        <translation>Remote IP</translation>
    </message>
    <message>
        <source>502</source>
        <translation>502</translation>
    </message>
    <message>
        <source>UDP</source>
        <translation>UDP</translation>
    </message>
    <message>
        <source>RTU</source>
        <translation>RTU</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>COM1</source>
        <translation>COM1</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>9600</source>
        <translation>9600</translation>
    </message>
    <message>
        <source>数据位</source>
        <translation>Data bits</translation>
    </message>
    <message>
        <source>5</source>
        <translation>5</translation>
    </message>
    <message>
        <source>6</source>
        <translation>6</translation>
    </message>
    <message>
        <source>7</source>
        <translation>7</translation>
    </message>
    <message>
        <source>8</source>
        <translation>8</translation>
    </message>
    <message>
        <source>校验位</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>None</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>Mark</source>
        <translation>Mark</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>Space</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>1.5</source>
        <translation>1.5</translation>
    </message>
    <message>
        <source>2</source>
        <translation>2</translation>
    </message>
    <message>
        <source>CTS</source>
        <translation>CTS</translation>
    </message>
    <message>
        <source>DSR输出硬件流量控制</source>
        <translation>DSR output hardware flow control</translation>
    </message>
    <message>
        <source>DSR</source>
        <translation>DSR</translation>
    </message>
    <message>
        <source>RI:</source>
        <translation>RI:</translation>
    </message>
    <message>
        <source>ReadIntervalTimeout(毫秒)</source>
        <translation>ReadIntervalTimeout (ms)</translation>
    </message>
    <message>
        <source>ASCII</source>
        <translation>ASCII</translation>
    </message>
    <message>
        <source>通讯参数变更</source>
        <translation>Link settings</translation>
    </message>
    <message>
        <source>建立连接</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>断开连接</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>发送日志</source>
        <translation>Sent log</translation>
    </message>
    <message>
        <source>接收日志</source>
        <translation>Received log</translation>
    </message>
    <message>
        <source>Output Coil</source>
        <translation>Output Coil</translation>
    </message>
    <message>
        <source>线圈寄存器 功能码：
读取-01H、
写入-05H、多数据写入-0FH</source>
        <translation>Coils, function codes:
read 01H,
write 05H, write multiple 0FH</translation>
    </message>
    <message>
        <source>开始地址:</source>
        <translation>Start address:</translation>
    </message>
    <message>
        <source>数据长度:</source>
        <translation>Data length:</translation>
    </message>
    <message>
        <source>修改后自动写入</source>
        <translation>Write as soon as a value is changed</translation>
    </message>
    <message>
        <source>自动写入</source>
        <translation>Auto write</translation>
    </message>
    <message>
        <source>双击取反</source>
        <translation>Double-click to toggle</translation>
    </message>
    <message>
        <source>全写</source>
        <translation>Write all</translation>
    </message>
    <message>
        <source>双击修改状态</source>
        <translation>Double-click to change the state</translation>
    </message>
    <message>
        <source>bits(.7)</source>
        <translation>bits(.7)</translation>
    </message>
    <message>
        <source>bits(.6)</source>
        <translation>bits(.6)</translation>
    </message>
    <message>
        <source>bits(.5)</source>
        <translation>bits(.5)</translation>
    </message>
    <message>
        <source>bits(.4)</source>
        <translation>bits(.4)</translation>
    </message>
    <message>
        <source>bits(.3)</source>
        <translation>bits(.3)</translation>
    </message>
    <message>
        <source>bits(.2)</source>
        <translation>bits(.2)</translation>
    </message>
    <message>
        <source>bits(.1)</source>
        <translation>bits(.1)</translation>
    </message>
    <message>
        <source>bits(.0)</source>
        <translation>bits(.0)</translation>
    </message>
    <message>
        <source>Hex(1 Byte)</source>
        <translation>Hex(1 Byte)</translation>
    </message>
    <message>
        <source>Bin(1 Byte)</source>
        <translation>Bin(1 Byte)</translation>
    </message>
    <message>
        <source>Input Coil</source>
        <translation>Input Coil</translation>
    </message>
    <message>
        <source>离散输入寄存器
功能码：读取-02H</source>
        <translation>Discrete inputs
function code: read 02H</translation>
    </message>
    <message>
        <source>Input Relay</source>
        <translation>Input Relay</translation>
    </message>
    <message>
        <source>Output Register</source>
        <translation>Output Register</translation>
    </message>
    <message>
        <source>保持寄存器
读取-03H
写入-06H、多数据写入-10H</source>
        <translation>Holding registers
read 03H
write 06H, write multiple 10H</translation>
    </message>
    <message>
        <source>小数点位数:</source>
        <translation>Decimal places:</translation>
    </message>
    <message>
        <source>双击修改数据</source>
        <translation>Double-click to change the value</translation>
    </message>
    <message>
        <source>Holding Register</source>
        <translation>Holding Register</translation>
    </message>
    <message>
        <source>Word(2)
无符号整数</source>
        <translation>Word(2)
unsigned</translation>
    </message>
    <message>
        <source>Hex(2)</source>
        <translation>Hex(2)</translation>
    </message>
    <message>
        <source>Bin(2Byte)</source>
        <translation>Bin(2Byte)</translation>
    </message>
    <message>
        <source>Signed
(AB)</source>
        <translation>Signed
(AB)</translation>
    </message>
    <message>
        <source>UnSigned
(AB)</source>
        <translation>UnSigned
(AB)</translation>
    </message>
    <message>
        <source>LongWord
(AB CD)</source>
        <translation>LongWord
(AB CD)</translation>
    </message>
    <message>
        <source>LongInt
(AB CD)</source>
        <translation>LongInt
(AB CD)</translation>
    </message>
    <message>
        <source>Float
(AB CD)</source>
        <translation>Float
(AB CD)</translation>
    </message>
    <message>
        <source>Double
(AB CD EF GH)</source>
        <translation>Double
(AB CD EF GH)</translation>
    </message>
    <message>
        <source>Input Register</source>
        <translation>Input Register</translation>
    </message>
    <message>
        <source>输入寄存器
功能码：读取-04H</source>
        <translation>Input registers
function code: read 04H</translation>
    </message>
    <message>
        <source>Modbus 未连接</source>
        <translation>Modbus not connected</translation>
    </message>
    <message>
        <source>Orvane</source>
        <translation>Orvane</translation>
    </message>
    <message>
        <source>正式版 Ver:</source>
        <translation>Release Ver:</translation>
    </message>
    <message>
        <source>传输标志号</source>
        <translation>Transaction ID</translation>
    </message>
    <message>
        <source>界面语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>重新启动程序后生效</source>
        <translation>Takes effect after a restart</translation>
    </message>
</context>
<context>
    <name>TModbusMaster</name>
    <message>
        <source>%1 连接中断：%2。设备恢复后点击“建立连接”可重新打开。</source>
        <translation>%1 link lost: %2. When the device is back, click &quot;Connect&quot; to open it again.</translation>
    </message>
    <message>
        <source>%1 的波特率“%2”无效：波特率须为正整数（例如 9600）。请在“通讯参数变更”中重新设置。</source>
        <translation>The baud rate &quot;%2&quot; of %1 is not valid: it must be a positive whole number (e.g. 9600). Set it again under &quot;Link settings&quot;.</translation>
    </message>
    <message>
        <source>请求过多，本次请求未发送</source>
        <translation>Too many requests waiting; this request was not sent</translation>
    </message>
    <message>
        <source>迟到的应答，已丢弃</source>
        <translation>Late answer, discarded</translation>
    </message>
    <message>
        <source>与请求不符的应答，已丢弃</source>
        <translation>Answer does not fit the request, discarded</translation>
    </message>
</context>
<context>
    <name>TSelectProtocolForm</name>
    <message>
        <source>选择通讯方式</source>
        <translation>Choose the link</translation>
    </message>
    <message>
        <source>通讯协议：</source>
        <translation>Protocol:</translation>
    </message>
    <message>
        <source>Modbus TCP</source>
        <translation>Modbus TCP</translation>
    </message>
    <message>
        <source>Modbus UDP</source>
        <translation>Modbus UDP</translation>
    </message>
    <message>
        <source>Modbus RTU</source>
        <translation>Modbus RTU</translation>
    </message>
    <message>
        <source>Modbus ASCII</source>
        <translation>Modbus ASCII</translation>
    </message>
    <message>
        <source>Modbus RTU(TCP通讯)</source>
        <translation>Modbus RTU (over TCP)</translation>
    </message>
    <message>
        <source>Modbus RTU(UDP通讯)</source>
        <translation>Modbus RTU (over UDP)</translation>
    </message>
    <message>
        <source>Modbus ASCII(TCP通讯)</source>
        <translation>Modbus ASCII (over TCP)</translation>
    </message>
    <message>
        <source>Modbus ASCII(UDP通讯)</source>
        <translation>Modbus ASCII (over UDP)</translation>
    </message>
    <message>
        <source>选择的通讯方式</source>
        <translation>Chosen link</translation>
    </message>
    <message>
        <source>TCP</source>
        <translation>TCP</translation>
    </message>
    <message>
        <source>远程 IP</source>
        <translation>Remote IP</translation>
    </message>
    <message>
        <source>Romote（Server端、从站） IP
输入Modbus TCP Server端IP</source>
        <translation>Remote (server, slave) IP
Enter the IP of the Modbus TCP server</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>连接超时</source>
        <translation>Connect timeout</translation>
    </message>
    <message>
        <source>连接服务器最长等待时间 
默认 3000 毫秒</source>
        <translation>Longest wait for the server to accept the connection
default 3000 ms</translation>
    </message>
    <message>
        <source>毫秒</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>IPv4</source>
        <translation>IPv4</translation>
    </message>
    <message>
        <source>IPv6</source>
        <translation>IPv6</translation>
    </message>
    <message>
        <source>本机参数</source>
        <translation>Local side</translation>
    </message>
    <message>
        <source>选中修改本机参数（默认无需选择）</source>
        <translation>Check to change the local side (not needed by default)</translation>
    </message>
    <message>
        <source>本机 IP</source>
        <translation>Local IP</translation>
    </message>
    <message>
        <source>UDP</source>
        <translation>UDP</translation>
    </message>
    <message>
        <source>选中修改本机参数</source>
        <translation>Check to change the local side</translation>
    </message>
    <message>
        <source>本地 IP</source>
        <translation>Local IP</translation>
    </message>
    <message>
        <source>RTU</source>
        <translation>RTU</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>数据位</source>
        <translation>Data bits</translation>
    </message>
    <message>
        <source>校验位</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>RI</source>
        <translation>RI</translation>
    </message>
    <message>
        <source>ReadIntervalTimeout(毫秒)</source>
        <translation>ReadIntervalTimeout (ms)</translation>
    </message>
    <message>
        <source>CTS</source>
        <translation>CTS</translation>
    </message>
    <message>
        <source>DSR</source>
        <translation>DSR</translation>
    </message>
    <message>
        <source>DSR输出硬件流量控制</source>
        <translation>DSR output hardware flow control</translation>
    </message>
    <message>
        <source>DTR</source>
        <translation>DTR</translation>
    </message>
    <message>
        <source>RTS</source>
        <translation>RTS</translation>
    </message>
    <message>
        <source>ASCII</source>
        <translation>ASCII</translation>
    </message>
    <message>
        <source>请求超时</source>
        <translation>Response timeout</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>数据间隔</source>
        <translation>Data delay</translation>
    </message>
    <message>
        <source>保存退出</source>
        <translation>Save and close</translation>
    </message>
    <message>
        <source>按Modbus TCP协议格式通过TCP/IP通讯</source>
        <translation>Modbus TCP frames over TCP/IP</translation>
    </message>
    <message>
        <source>按Modbus UDP协议格式通过UDP/IP通讯</source>
        <translation>Modbus UDP frames over UDP/IP</translation>
    </message>
    <message>
        <source>按Modbus RTU协议格式通过串口通讯</source>
        <translation>Modbus RTU frames over a serial port</translation>
    </message>
    <message>
        <source>按Modbus ASCII协议格式通过串口通讯</source>
        <translation>Modbus ASCII frames over a serial port</translation>
    </message>
    <message>
        <source>按Modbus RTU协议格式通过TCP/IP通讯</source>
        <translation>Modbus RTU frames over TCP/IP</translation>
    </message>
    <message>
        <source>按Modbus RTU协议格式通过UDP/IP通讯</source>
        <translation>Modbus RTU frames over UDP/IP</translation>
    </message>
    <message>
        <source>按Modbus ASCII协议格式通过TCP/IP通讯</source>
        <translation>Modbus ASCII frames over TCP/IP</translation>
    </message>
    <message>
        <source>按Modbus ASCII协议格式通过UDP/IP通讯</source>
        <translation>Modbus ASCII frames over UDP/IP</translation>
    </message>
    <message>
        <source>使用 TLS</source>
        <translation>Use TLS</translation>
    </message>
    <message>
        <source>按 Modbus/TCP Security（TLS）连接，默认端口 802</source>
        <translation>Connect by Modbus/TCP Security (TLS), default port 802</translation>
    </message>
    <message>
        <source>CA 证书、客户端证书、私钥和服务器名称</source>
        <translation>CA certificate, client certificate, private key and server name</translation>
    </message>
</context>
<context>
    <name>TSlaveScanner</name>
    <message>
        <source>扫描正在进行</source>
        <translation>A scan is already running</translation>
    </message>
    <message>
        <source>请先建立连接</source>
        <translation>Open the link first</translation>
    </message>
    <message>
        <source>从站地址范围须在 1-247 之间，且起始不大于结束</source>
        <translation>The slave address range must lie within 1-247, and its start may not be above its end</translation>
    </message>
    <message>
        <source>探测功能码须为 01H-04H</source>
        <translation>The probe function code must be 01H-04H</translation>
    </message>
    <message>
        <source>探测起始地址须在 0-65535 之间</source>
        <translation>The probe start address must be within 0-65535</translation>
    </message>
    <message>
        <source>探测超时不能小于 10 毫秒</source>
        <translation>The probe timeout cannot be less than 10 ms</translation>
    </message>
    <message>
        <source>只有串口模式可以扫描通讯参数</source>
        <translation>Only the serial port modes can scan the serial settings</translation>
    </message>
    <message>
        <source>请至少选择一种波特率、校验位和停止位</source>
        <translation>Choose at least one baud rate, one parity and one stop bits setting</translation>
    </message>
</context>
<context>
    <name>TVekComm</name>
    <message>
        <source>没有访问权限（%1）。</source>
        <translation>Permission denied (%1).</translation>
    </message>
    <message>
        <source>该设备只允许 root 使用，请用 udev 规则把它交给 dialout 组。</source>
        <translation>Only root may use this device; give it to the dialout group with a udev rule.</translation>
    </message>
    <message>
        <source>请把当前用户加入设备所属的组 %1（sudo usermod -aG %1 $USER），然后重新登录。</source>
        <translation>Add the current user to the device&apos;s group %1 (sudo usermod -aG %1 $USER), then log in again.</translation>
    </message>
    <message>
        <source>设备不存在（%1）。</source>
        <translation>No such device (%1).</translation>
    </message>
    <message>
        <source>设备不存在或未连接（%1）。</source>
        <translation>The device does not exist or is not connected (%1).</translation>
    </message>
    <message>
        <source>端口正被其他程序使用（%1）。</source>
        <translation>The port is in use by another program (%1).</translation>
    </message>
    <message>
        <source>设备输入输出错误（%1）。</source>
        <translation>Device I/O error (%1).</translation>
    </message>
    <message>
        <source>系统错误（%1）。</source>
        <translation>System error (%1).</translation>
    </message>
    <message>
        <source>端口正被其他程序使用（锁文件 %1）。</source>
        <translation>The port is in use by another program (lock file %1).</translation>
    </message>
    <message>
        <source>端口正被进程 %1 使用（锁文件 %2）。</source>
        <translation>The port is in use by process %1 (lock file %2).</translation>
    </message>
    <message>
        <source>端口正被进程 %1（%2）使用（锁文件 %3）。</source>
        <translation>The port is in use by process %1 (%2) (lock file %3).</translation>
    </message>
    <message>
        <source>无法建立锁文件 %1（%2）。</source>
        <translation>Cannot create the lock file %1 (%2).</translation>
    </message>
    <message>
        <source>设备已断开（拔出，或对端已关闭）</source>
        <translation>Device disconnected (unplugged, or the other end closed)</translation>
    </message>
    <message>
        <source>读取失败</source>
        <translation>Read failed</translation>
    </message>
    <message>
        <source>写入失败</source>
        <translation>Write failed</translation>
    </message>
    <message>
        <source>写入超时</source>
        <translation>Write timed out</translation>
    </message>
    <message>
        <source>等待设备时出错</source>
        <translation>Error while waiting for the device</translation>
    </message>
    <message>
        <source>（%1）</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <source>已删除失效的锁文件 %1（进程 %2 已结束）。</source>
        <translation>Removed the stale lock file %1 (process %2 has ended).</translation>
    </message>
    <message>
        <source>已删除失效的锁文件 %1（其中没有有效的进程号）。</source>
        <translation>Removed the stale lock file %1 (it holds no valid process id).</translation>
    </message>
    <message>
        <source>锁文件 %1 属于已结束的进程 %2，但无法删除（%3）。请删除该文件后重试。</source>
        <translation>The lock file %1 belongs to the ended process %2 but cannot be removed (%3). Delete the file and try again.</translation>
    </message>
    <message>
        <source>这里的串口名形如 ttyUSB0、ttyACM0 或 ttyS0。</source>
        <translation>Serial port names here look like ttyUSB0, ttyACM0 or ttyS0.</translation>
    </message>
</context>
<context>
    <name>orvane::TAboutForm</name>
    <message>
        <source>Orvane (Ver%1)建议及问题</source>
        <translation>Orvane (Ver%1) suggestions and problems</translation>
    </message>
    <message>
        <source>不是网址或邮件地址，未打开：</source>
        <translation>Not a web or mail address, not opened: </translation>
    </message>
    <message>
        <source>内容已经复制到剪贴板</source>
        <translation>The text was copied to the clipboard</translation>
    </message>
</context>
<context>
    <name>orvane::TCaptureController</name>
    <message>
        <source>开始抓包</source>
        <translation>Start capture</translation>
    </message>
    <message>
        <source>停止抓包</source>
        <translation>Stop capture</translation>
    </message>
    <message>
        <source>把收发的每一帧保存为 Wireshark 能打开的抓包文件 (pcapng)</source>
        <translation>Save every frame sent and received as a capture file that Wireshark opens (pcapng)</translation>
    </message>
    <message>
        <source>无法创建抓包文件 %1
</source>
        <translation>Cannot create the capture file %1
</translation>
    </message>
    <message>
        <source>已抓包: </source>
        <translation>Captured: </translation>
    </message>
    <message>
        <source>抓包已停止</source>
        <translation>Capture stopped</translation>
    </message>
    <message>
        <source>磁盘写入跟不上收发的数据</source>
        <translation>The disk cannot keep up with the traffic</translation>
    </message>
    <message>
        <source>抓包文件写入失败，抓包已停止。
</source>
        <translation>Writing the capture file failed; capturing stopped.
</translation>
    </message>
</context>
<context>
    <name>orvane::TDiagController</name>
    <message>
        <source>统计</source>
        <translation>Statistics</translation>
    </message>
    <message>
        <source>链路统计</source>
        <translation>Link statistics</translation>
    </message>
    <message>
        <source>扫描</source>
        <translation>Scan</translation>
    </message>
    <message>
        <source>从站扫描：查找在线的从站地址</source>
        <translation>Slave scan: find the slave addresses that answer</translation>
    </message>
    <message>
        <source>请求 %1  应答 %2  异常 %3  超时 %4  错误 %5  响应 %6/%7 ms</source>
        <translation>Requests %1  Answers %2  Exceptions %3  Timeouts %4  Errors %5  Response %6/%7 ms</translation>
    </message>
    <message>
        <source>请先停止自动读取或自动发送</source>
        <translation>Stop the auto read or auto send first</translation>
    </message>
    <message>
        <source>请求%1 应答%2 异常%3 超时%4 错误%5 %6ms</source>
        <translation>Req %1 Ans %2 Exc %3 T/O %4 Err %5 %6 ms</translation>
    </message>
    <message>
        <source>应答%1/%2 超时%3 %4ms</source>
        <translation>Ans %1/%2 T/O %3 %4 ms</translation>
    </message>
    <message>
        <source>%1/%2 %3ms</source>
        <translation>%1/%2 %3ms</translation>
    </message>
</context>
<context>
    <name>orvane::THistoryController</name>
    <message>
        <source>趋势图</source>
        <translation>Trend chart</translation>
    </message>
    <message>
        <source>在表格上点右键，把选中的数据加入趋势图</source>
        <translation>Right-click in a table to add the selected values to the trend chart</translation>
    </message>
    <message>
        <source>开始记录</source>
        <translation>Start recording</translation>
    </message>
    <message>
        <source>把每次读取的数据记录到日志目录下的 CSV 文件</source>
        <translation>Record every read into a CSV file in the log folder</translation>
    </message>
    <message>
        <source>含格式列</source>
        <translation>With format columns</translation>
    </message>
    <message>
        <source>寄存器表格的格式列也写入记录</source>
        <translation>Also record the format columns of the register tables</translation>
    </message>
    <message>
        <source>分段大小:</source>
        <translation>Split size:</translation>
    </message>
    <message>
        <source>不分段</source>
        <translation>No split</translation>
    </message>
    <message>
        <source>记录文件达到此大小时换新文件，0 不分段</source>
        <translation>Start a new file when the record file reaches this size; 0 never splits</translation>
    </message>
    <message>
        <source>导出表格</source>
        <translation>Export table</translation>
    </message>
    <message>
        <source>把当前表格的内容保存为 CSV 文件</source>
        <translation>Save the current table as a CSV file</translation>
    </message>
    <message>
        <source>加入趋势图</source>
        <translation>Add to trend chart</translation>
    </message>
    <message>
        <source>导出表格...</source>
        <translation>Export table...</translation>
    </message>
    <message>
        <source>趋势图最多 %1 条曲线</source>
        <translation>The trend chart holds at most %1 curves</translation>
    </message>
    <message>
        <source>字符格式不能画成曲线</source>
        <translation>Text values cannot be drawn as a curve</translation>
    </message>
    <message>
        <source>记录已停止</source>
        <translation>Recording stopped</translation>
    </message>
    <message>
        <source>记录文件写入失败，记录已停止。
</source>
        <translation>Writing the record file failed; recording stopped.
</translation>
    </message>
    <message>
        <source>停止记录</source>
        <translation>Stop recording</translation>
    </message>
    <message>
        <source>等待数据...</source>
        <translation>Waiting for data...</translation>
    </message>
    <message>
        <source>已记录: </source>
        <translation>Recorded: </translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>表格导出失败: </source>
        <translation>Table export failed: </translation>
    </message>
</context>
<context>
    <name>orvane::TMainController</name>
    <message>
        <source>自动读取次数</source>
        <translation>Auto read count</translation>
    </message>
    <message>
        <source>自动发送次数</source>
        <translation>Auto send count</translation>
    </message>
    <message>
        <source>数据长度超限,不能大于 </source>
        <translation>Data length out of range, it cannot be more than </translation>
    </message>
    <message>
        <source>功能码10H写入多数据:首地址</source>
        <translation>FC 10H write multiple: first address </translation>
    </message>
    <message>
        <source>长度:</source>
        <translation> length:</translation>
    </message>
    <message>
        <source>剩余</source>
        <translation>Left</translation>
    </message>
</context>
<context>
    <name>orvane::TMainForm</name>
    <message>
        <source>正式版 Ver:</source>
        <translation>Release Ver:</translation>
    </message>
    <message>
        <source>Modbus地址</source>
        <translation>Modbus address</translation>
    </message>
    <message>
        <source>传输标志号</source>
        <translation>Transaction ID</translation>
    </message>
    <message>
        <source>起始地址</source>
        <translation>Start address</translation>
    </message>
    <message>
        <source>数据长度</source>
        <translation>Data length</translation>
    </message>
    <message>
        <source>自动读取次数</source>
        <translation>Auto read count</translation>
    </message>
    <message>
        <source>自动发送次数</source>
        <translation>Auto send count</translation>
    </message>
    <message>
        <source>长度</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>小数点位数</source>
        <translation>Decimal places</translation>
    </message>
    <message>
        <source>回车</source>
        <translation>Enter</translation>
    </message>
    <message>
        <source>快捷键: %1 或 %2</source>
        <translation>Shortcut: %1 or %2</translation>
    </message>
    <message>
        <source>%1 切换手动/自动, %2 停止自动</source>
        <translation>%1 switches manual/auto, %2 stops auto</translation>
    </message>
    <message>
        <source>快捷键: %1</source>
        <translation>Shortcut: %1</translation>
    </message>
</context>
<context>
    <name>orvane::TNumberEdit</name>
    <message>
        <source>超限,不能大于 </source>
        <translation> out of range, it cannot be more than </translation>
    </message>
</context>
<context>
    <name>orvane::TScannerDialog</name>
    <message>
        <source>从站扫描</source>
        <translation>Slave scan</translation>
    </message>
    <message>
        <source>01H 读线圈</source>
        <translation>01H Read coils</translation>
    </message>
    <message>
        <source>02H 读离散输入</source>
        <translation>02H Read discrete inputs</translation>
    </message>
    <message>
        <source>03H 读保持寄存器</source>
        <translation>03H Read holding registers</translation>
    </message>
    <message>
        <source>04H 读输入寄存器</source>
        <translation>04H Read input registers</translation>
    </message>
    <message>
        <source>从站地址:</source>
        <translation>Slave address:</translation>
    </message>
    <message>
        <source>至</source>
        <translation>to</translation>
    </message>
    <message>
        <source>探测超时:</source>
        <translation>Probe timeout:</translation>
    </message>
    <message>
        <source>探测功能码:</source>
        <translation>Probe function code:</translation>
    </message>
    <message>
        <source>起始地址:</source>
        <translation>Start address:</translation>
    </message>
    <message>
        <source>同时扫描通讯参数(重新打开串口)</source>
        <translation>Also scan the serial settings (reopens the port)</translation>
    </message>
    <message>
        <source>波特率:</source>
        <translation>Baud rate:</translation>
    </message>
    <message>
        <source>校验位:</source>
        <translation>Parity:</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>偶</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>奇</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>停止位:</source>
        <translation>Stop bits:</translation>
    </message>
    <message>
        <source>未开始</source>
        <translation>Not started</translation>
    </message>
    <message>
        <source>开始扫描</source>
        <translation>Start scan</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>使用此地址</source>
        <translation>Use this address</translation>
    </message>
    <message>
        <source>把选中的地址填入从站地址</source>
        <translation>Put the selected address into the slave address</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>通讯参数</source>
        <translation>Serial settings</translation>
    </message>
    <message>
        <source>响应时间(ms)</source>
        <translation>Response time (ms)</translation>
    </message>
    <message>
        <source>应答(前16字节)</source>
        <translation>Answer (first 16 bytes)</translation>
    </message>
    <message>
        <source>扫描中...</source>
        <translation>Scanning...</translation>
    </message>
    <message>
        <source>正在探测地址 %1 (%2/%3)</source>
        <translation>Probing address %1 (%2/%3)</translation>
    </message>
    <message>
        <source>在线</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>在线(异常码%1H)</source>
        <translation>Online (exception code %1H)</translation>
    </message>
    <message>
        <source>数据乱码</source>
        <translation>Garbled data</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>No answer</translation>
    </message>
    <message>
        <source>扫描完成，找到 %1 个从站</source>
        <translation>Scan finished, %1 slave(s) found</translation>
    </message>
    <message>
        <source>扫描已取消，找到 %1 个从站</source>
        <translation>Scan cancelled, %1 slave(s) found</translation>
    </message>
    <message>
        <source>连接已断开，扫描停止，找到 %1 个从站</source>
        <translation>Link lost, scan stopped, %1 slave(s) found</translation>
    </message>
    <message>
        <source>保存结果</source>
        <translation>Save results</translation>
    </message>
    <message>
        <source>把扫描结果保存为 CSV 文件</source>
        <translation>Save the scan results as a CSV file</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>扫描结果已保存到 %1</source>
        <translation>Scan results saved to %1</translation>
    </message>
    <message>
        <source>扫描结果保存失败: %1</source>
        <translation>The scan results could not be saved: %1</translation>
    </message>
</context>
<context>
    <name>orvane::TSelectProtocolForm</name>
    <message>
        <source>Modbus RTU 串口</source>
        <translation>Modbus RTU serial port</translation>
    </message>
    <message>
        <source>Modbus ASCII 串口</source>
        <translation>Modbus ASCII serial port</translation>
    </message>
    <message>
        <source>%1的波特率“%2”不是有效的整数。
请从列表中选择一个波特率，或输入一个正整数（例如 250000）。
设置未保存。</source>
        <translation>The baud rate &quot;%2&quot; of %1 is not a valid whole number.
Choose a baud rate from the list, or type a positive whole number (e.g. 250000).
The settings were not saved.</translation>
    </message>
    <message>
        <source>设置文件为只读，设置未保存：
%1</source>
        <translation>The settings file is read-only; the settings were not saved:
%1</translation>
    </message>
    <message>
        <source>设置文件无法完整读取，为免丢失其内容，设置未保存：
%1</source>
        <translation>The settings file could not be read whole; to keep its content, the settings were not saved:
%1</translation>
    </message>
    <message>
        <source>设置文件无法写入，设置未保存：
%1
%2</source>
        <translation>The settings file cannot be written; the settings were not saved:
%1
%2</translation>
    </message>
    <message>
        <source>新的设置只在本次运行中有效。</source>
        <translation>The new settings hold for this run only.</translation>
    </message>
</context>
<context>
    <name>orvane::TStatisticsDialog</name>
    <message>
        <source>链路统计</source>
        <translation>Link statistics</translation>
    </message>
    <message>
        <source>发送请求</source>
        <translation>Requests sent</translation>
    </message>
    <message>
        <source>正常应答</source>
        <translation>Normal answers</translation>
    </message>
    <message>
        <source>超时</source>
        <translation>Timeouts</translation>
    </message>
    <message>
        <source>异常应答</source>
        <translation>Exception answers</translation>
    </message>
    <message>
        <source>校验错误</source>
        <translation>CRC/LRC errors</translation>
    </message>
    <message>
        <source>长度错误</source>
        <translation>Length errors</translation>
    </message>
    <message>
        <source>异常码</source>
        <translation>Exception codes</translation>
    </message>
    <message>
        <source>丢弃(迟到)</source>
        <translation>Dropped (late)</translation>
    </message>
    <message>
        <source>丢弃(过滤)</source>
        <translation>Dropped (filtered)</translation>
    </message>
    <message>
        <source>丢弃(不符)</source>
        <translation>Dropped (mismatched)</translation>
    </message>
    <message>
        <source>重连成功/失败</source>
        <translation>Reconnects ok/failed</translation>
    </message>
    <message>
        <source>最近响应(ms)</source>
        <translation>Last response (ms)</translation>
    </message>
    <message>
        <source>平均响应(ms)</source>
        <translation>Mean response (ms)</translation>
    </message>
    <message>
        <source>最短响应(ms)</source>
        <translation>Shortest response (ms)</translation>
    </message>
    <message>
        <source>最长响应(ms)</source>
        <translation>Longest response (ms)</translation>
    </message>
    <message>
        <source>最近1000次P95(ms)</source>
        <translation>P95 of last 1000 (ms)</translation>
    </message>
    <message>
        <source>清零</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>TLS 版本</source>
        <translation>TLS version</translation>
    </message>
    <message>
        <source>密码套件</source>
        <translation>Cipher</translation>
    </message>
    <message>
        <source>服务器证书</source>
        <translation>Server certificate</translation>
    </message>
</context>
<context>
    <name>orvane::TTagController</name>
    <message>
        <source>加载标签文件</source>
        <translation>Load tag file</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv);;所有文件 (*)</source>
        <translation>CSV files (*.csv);;All files (*)</translation>
    </message>
    <message>
        <source>标签文件</source>
        <translation>Tag file</translation>
    </message>
    <message>
        <source>加载设备的寄存器表 (CSV)，表格显示名称和工程值</source>
        <translation>Load a device&apos;s register list (CSV): the tables show names and engineering values</translation>
    </message>
    <message>
        <source>加载标签文件...</source>
        <translation>Load tag file...</translation>
    </message>
    <message>
        <source>卸载标签文件</source>
        <translation>Unload tag file</translation>
    </message>
    <message>
        <source>%1 个标签</source>
        <translation>%1 tags</translation>
    </message>
    <message>
        <source>引号没有结束</source>
        <translation>a quote that is never closed</translation>
    </message>
    <message>
        <source>字段中间有引号</source>
        <translation>a quote inside a field</translation>
    </message>
    <message>
        <source>引号后面还有文字</source>
        <translation>text after the closing quote</translation>
    </message>
    <message>
        <source>不是 UTF-8 文字</source>
        <translation>not UTF-8 text</translation>
    </message>
    <message>
        <source>缺少列 %1</source>
        <translation>missing column %1</translation>
    </message>
    <message>
        <source>列 %1 重复</source>
        <translation>column %1 appears twice</translation>
    </message>
    <message>
        <source>字段比表头的列多</source>
        <translation>more fields than the header has columns</translation>
    </message>
    <message>
        <source>%1 为空</source>
        <translation>%1 is empty</translation>
    </message>
    <message>
        <source>未知的区域 %1</source>
        <translation>unknown area %1</translation>
    </message>
    <message>
        <source>地址无效 %1</source>
        <translation>invalid address %1</translation>
    </message>
    <message>
        <source>地址 %1 超出区域的范围</source>
        <translation>address %1 runs past the end of the area</translation>
    </message>
    <message>
        <source>未知的类型 %1</source>
        <translation>unknown type %1</translation>
    </message>
    <message>
        <source>类型 %1 不能用于该区域</source>
        <translation>type %1 does not suit the area</translation>
    </message>
    <message>
        <source>字节顺序无效 %1</source>
        <translation>invalid order %1</translation>
    </message>
    <message>
        <source>比例无效 %1</source>
        <translation>invalid scale %1</translation>
    </message>
    <message>
        <source>偏移无效 %1</source>
        <translation>invalid offset %1</translation>
    </message>
    <message>
        <source>bool 类型不能有比例和偏移</source>
        <translation>a bool tag takes no scale or offset</translation>
    </message>
    <message>
        <source>名称 %1 重复 (第 %2 行已用)</source>
        <translation>name %1 already used on line %2</translation>
    </message>
    <message>
        <source>地址与第 %2 行的 %1 重叠</source>
        <translation>addresses overlap %1 on line %2</translation>
    </message>
    <message>
        <source>数值无效 %1</source>
        <translation>invalid value %1</translation>
    </message>
    <message>
        <source>数值 %1 超出类型的范围</source>
        <translation>value %1 does not fit the type</translation>
    </message>
    <message>
        <source>第 %1 行: %2</source>
        <translation>line %1: %2</translation>
    </message>
    <message>
        <source>无法读取标签文件 %1
%2</source>
        <translation>Cannot read the tag file %1
%2</translation>
    </message>
    <message>
        <source>标签文件 %1 太大，不是寄存器表</source>
        <translation>The tag file %1 is too large for a register list</translation>
    </message>
    <message>
        <source>标签文件 %1 有错误，没有加载:</source>
        <translation>The tag file %1 has errors and was not loaded:</translation>
    </message>
    <message>
        <source>标签文件 %1 中没有标签</source>
        <translation>The tag file %1 holds no tags</translation>
    </message>
</context>
<context>
    <name>orvane::TTrendChart</name>
    <message>
        <source>趋势图</source>
        <translation>Trend chart</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>暂停时画面不动，数据照常记录</source>
        <translation>While paused the chart stands still; data is still recorded</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>移除曲线</source>
        <translation>Remove curve</translation>
    </message>
    <message>
        <source>保存图片</source>
        <translation>Save picture</translation>
    </message>
    <message>
        <source>导出数据</source>
        <translation>Export data</translation>
    </message>
    <message>
        <source>相对时间(秒)</source>
        <translation>Relative time (s)</translation>
    </message>
    <message>
        <source>时钟时间</source>
        <translation>Clock time</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>只显示最近的秒数，0 显示全部</source>
        <translation>Show only the last seconds; 0 shows all</translation>
    </message>
    <message>
        <source>固定纵轴</source>
        <translation>Fixed vertical axis</translation>
    </message>
    <message>
        <source>时间轴:</source>
        <translation>Time axis:</translation>
    </message>
    <message>
        <source>时间(秒)</source>
        <translation>Time (s)</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>PNG 图片 (*.png)</source>
        <translation>PNG pictures (*.png)</translation>
    </message>
    <message>
        <source>图片保存失败: </source>
        <translation>Saving the picture failed: </translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>数据导出失败: </source>
        <translation>Data export failed: </translation>
    </message>
</context>
<context>
    <name>orvane::TValueEditor</name>
    <message>
        <source>全写未发送：地址 %1 的数值未知，请先读取数据</source>
        <translation>Write all not sent: the value at address %1 is unknown; read the data first</translation>
    </message>
    <message>
        <source>全写未发送：还没有读取过该区域的数据</source>
        <translation>Write all not sent: this area has not been read yet</translation>
    </message>
    <message>
        <source>标签 %1</source>
        <translation>Tag %1</translation>
    </message>
    <message>
        <source>%1 的工程值 (%2):</source>
        <translation>Engineering value of %1 (%2):</translation>
    </message>
    <message>
        <source>不是数值: %1</source>
        <translation>Not a number: %1</translation>
    </message>
    <message>
        <source>数值 %1 超出 %2 的范围</source>
        <translation>The value %1 is outside the range of %2</translation>
    </message>
    <message>
        <source>数值无效: %1</source>
        <translation>Invalid value: %1</translation>
    </message>
</context>
<context>
    <name>TTlsSettingsForm</name>
    <message>
        <source>TLS 设置</source>
        <translation>TLS settings</translation>
    </message>
    <message>
        <source>CA 证书</source>
        <translation>CA certificate</translation>
    </message>
    <message>
        <source>客户端证书</source>
        <translation>Client certificate</translation>
    </message>
    <message>
        <source>私钥</source>
        <translation>Private key</translation>
    </message>
    <message>
        <source>服务器名称</source>
        <translation>Server name</translation>
    </message>
    <message>
        <source>可选</source>
        <translation>optional</translation>
    </message>
    <message>
        <source>选择文件</source>
        <translation>Choose a file</translation>
    </message>
    <message>
        <source>用于验证服务器证书的 CA 证书（PEM）
留空：使用系统的受信任证书</source>
        <translation>The CA certificate that verifies the server's certificate (PEM)
Empty: the system's trusted certificates</translation>
    </message>
    <message>
        <source>向服务器出示的客户端证书（PEM）
留空：不出示证书</source>
        <translation>The client certificate shown to the server (PEM)
Empty: none is shown</translation>
    </message>
    <message>
        <source>客户端证书的私钥（PEM，不加密）
留空：从客户端证书文件中读取</source>
        <translation>The client certificate's private key (PEM, not encrypted)
Empty: read from the client certificate's file</translation>
    </message>
    <message>
        <source>服务器证书上的名称（可选）
留空：按远程 IP 验证</source>
        <translation>The name on the server's certificate (optional)
Empty: the remote IP is verified</translation>
    </message>
</context>
<context>
    <name>orvane::TTlsSettingsForm</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>选择 CA 证书</source>
        <translation>Choose the CA certificate</translation>
    </message>
    <message>
        <source>选择客户端证书</source>
        <translation>Choose the client certificate</translation>
    </message>
    <message>
        <source>选择私钥</source>
        <translation>Choose the private key</translation>
    </message>
    <message>
        <source>PEM 文件 (*.pem *.crt *.cer *.key);;所有文件 (*)</source>
        <translation>PEM files (*.pem *.crt *.cer *.key);;All files (*)</translation>
    </message>
</context>
<context>
    <name>TlsTexts</name>
    <message>
        <source>TLS 设置无法使用</source>
        <translation>TLS settings not usable</translation>
    </message>
    <message>
        <source>服务器证书不受信任</source>
        <translation>certificate not trusted</translation>
    </message>
    <message>
        <source>服务器证书与主机名不符</source>
        <translation>host name mismatch</translation>
    </message>
    <message>
        <source>证书已过期</source>
        <translation>certificate expired</translation>
    </message>
    <message>
        <source>证书尚未生效</source>
        <translation>certificate not yet valid</translation>
    </message>
    <message>
        <source>服务器未接受客户端证书</source>
        <translation>no client certificate accepted</translation>
    </message>
    <message>
        <source>服务器拒绝了握手</source>
        <translation>handshake refused by the server</translation>
    </message>
    <message>
        <source>TLS 握手失败</source>
        <translation>TLS handshake failed</translation>
    </message>
    <message>
        <source>TLS：%1</source>
        <translation>TLS: %1</translation>
    </message>
    <message>
        <source>TLS：%1（%2）</source>
        <translation>TLS: %1 (%2)</translation>
    </message>
</context>
</TS>
