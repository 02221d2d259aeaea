#pragma once

#include <QByteArray>

namespace web {

// The live page as UTF-8 HTML: one file with its style and script, no external resources
// (a hill climb has no internet). It carries no race data itself; the script loads
// "/api/results.json", then follows the WebSocket at "/live" and writes every text with
// textContent.
QByteArray LivePageHtml();

} // namespace web
