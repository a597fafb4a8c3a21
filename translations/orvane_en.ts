<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>CommandLine</name>
    <message>
        <source>找不到英文界面的翻译文件。</source>
        <translation>The English translation of the user interface was not found.</translation>
    </message>
    <message>
        <source>程序所在的文件夹不能写入，设置保存在：%1</source>
        <translation>The program's folder cannot be written; the settings are kept in: %1</translation>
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
    <name>TAboutForm</name>
    <message>
        <source>关于 Orvane All In</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Orvane</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>意见与问题反馈</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>发送邮件给开发者</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>问题反馈：项目的问题跟踪</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>点击图片放大</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modbus 主站</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>欢迎试用并反馈意见，帮助 Orvane 做得更好。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Orvane all modes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>退出</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TDataChangeForm</name>
    <message>
        <source>数据修改</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output Register:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>40001</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hex</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Word</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>True</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>False</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>二进制 Bin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0000 0000 0000 0000;_</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>Modbus 通讯测试 4合1(主站)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QFrame#pn4 { background-color: #008080; }
QFrame#pn4 QLabel { color: white; }</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Orvane 4 in 1 Utility Program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>关于 Orvane</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>支持作者</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>置于顶层</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据区域</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>寄存器类型</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>选择不同寄存器，功能码不同
具体见各寄存器表头标题提示</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output Coil (Addr: 0xxxx)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input Relay (Addr: 1xxxx)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Holding Register (Addr: 4xxxx)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input Register (Addr: 3xxxx)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>起始地址</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>地址=40001</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据长度</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>选中时只接受该从站地址的应答</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>从站地址</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>选中时只接受该事务标识的应答</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>事务标识</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>读取数据</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>手动</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>自动</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0.5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>秒读取一次</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>自动读取次数</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>次</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>功能码操作</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MBAP报文头</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modbus地址</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modbus 地址</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>功能码</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>选择功能码</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>01H</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>02H</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>03H</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>04H</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>05H</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>06H</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0FH</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>10H</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>长度</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据(Hex格式)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modbus指令（HEX格式）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>校验</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>生成指令</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modbus 指令</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正在转换数据...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>发送 指令</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>自动发送次数</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>显示设置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>接收、发送数据时间</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>毫秒数</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>YYYY-MM-DD HH:NN:SS:ZZZ </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NN:SS:ZZZ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HH:NN:SS:ZZZ </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Y-M-D H:N:S:Z </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>H:N:S:Z </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MM-DD HH:NN:SS:ZZZ </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>YYYY/MM/DD HH:NN:SS:ZZZ </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MM/DD/YYYY H:N:S:Z </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>合并显示收发数据</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>自动保存收发日志</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>通讯参数</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>工作模式</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modbus TCP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TCP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>本机参数 IP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>127.0.0.1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>端口</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>远程参数 IP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>502</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UDP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RTU</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>串口</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COM1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>波特率</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>9600</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据位</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>6</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>7</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>8</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>校验位</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Odd</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Even</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mark</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>停止位</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1.5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CTS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DSR输出硬件流量控制</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DSR</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RI:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ReadIntervalTimeout(毫秒)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ASCII</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>通讯参数变更</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>建立连接</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>断开连接</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>发送日志</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>接收日志</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output Coil</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QFrame#PnHead0 { background-color: #E8E8E8; }</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>线圈寄存器 功能码：
读取-01H、
写入-05H、多数据写入-0FH</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>开始地址:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据长度:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>修改后自动写入</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>自动写入</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>双击取反</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>全写</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>双击修改状态</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>bits(.7)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>bits(.6)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>bits(.5)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>bits(.4)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>bits(.3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>bits(.2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>bits(.1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>bits(.0)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hex(1 Byte)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bin(1 Byte)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input Coil</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QFrame#PnHead1 { background-color: #E8E8E8; }</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>离散输入寄存器
功能码：读取-02H</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input Relay</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output Register</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QFrame#PnHead2 { background-color: #E8E8E8; }</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>保持寄存器
读取-03H
写入-06H、多数据写入-10H</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>小数点位数:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>双击修改数据</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Holding Register</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Word(2)
无符号整数</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hex(2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bin(2Byte)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signed
(AB)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UnSigned
(AB)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>LongWord
(AB CD)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>LongInt
(AB CD)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Float
(AB CD)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Double
(AB CD EF GH)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input Register</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QFrame#PnHead3 { background-color: #E8E8E8; }</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>输入寄存器
功能码：读取-04H</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modbus 未连接</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Orvane</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正式版 Ver:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TSelectProtocolForm</name>
    <message>
        <source>选择通讯方式</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>通讯协议：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modbus TCP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modbus UDP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modbus RTU</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modbus ASCII</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modbus RTU(TCP通讯)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modbus RTU(UDP通讯)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modbus ASCII(TCP通讯)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modbus ASCII(UDP通讯)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>选择的通讯方式</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TCP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>远程 IP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Romote（Server端、从站） IP
输入Modbus TCP Server端IP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>端口</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>连接超时</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>连接服务器最长等待时间 
默认 3000 毫秒</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>毫秒</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IPv4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IPv6</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>本机参数</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>选中修改本机参数（默认无需选择）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>本机 IP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UDP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>选中修改本机参数</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>本地 IP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RTU</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>串口</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>波特率</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据位</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>校验位</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>停止位</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ReadIntervalTimeout(毫秒)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CTS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DSR</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DSR输出硬件流量控制</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DTR</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RTS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ASCII</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请求超时</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ms</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据间隔</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>保存退出</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
