// Texts of the plain C++ layers (core, log, master) in the language of the user interface.
//
// Those layers know no Qt and write their texts in Chinese, many with numbers or names inside
// ("Modbus 服务器在1秒内无应答", "127.0.0.1:502 连接成功！"). The catalogue in core_text.cpp lists
// every such text for lupdate (context "CoreText"): a fixed text whole, a composed one as a
// pattern with %1, %2 ... where the pieces go. Where such a text reaches a widget (the
// controller's status panes and logs, a message box, a grid's header) it passes through
// CoreText():
//   - a fixed text comes back translated;
//   - a text that fits a pattern comes back as the pattern's translation with its pieces put
//     back in, each piece itself passed through CoreText (the explanation inside an exception
//     text, a system reason inside a link failure);
//   - line ends at the end are kept as they are;
//   - anything else (hex frames, numbers, texts of other systems) comes back unchanged.
// While no translation is installed (the Chinese interface) every text comes back exactly as
// it was given.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace orvane {

QString CoreText(std::string_view utf8);
QString CoreText(const QString& text);
// A grid cell's text: the mark of an invalid value in the interface's language, any value (also
// the characters of a text format) exactly as it is.
QString GridCellShown(std::string_view cellText);
// The same as UTF-8; an untranslated text keeps its very bytes (also bytes that are no UTF-8).
std::string CoreTextUtf8(std::string_view utf8);

} // namespace orvane
