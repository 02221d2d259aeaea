#pragma once

#include "core/InstallLayout.h"

#include <QString>
#include <vector>

class QTextStream;

namespace app {

// The answer to "chronivo --check-install": resolves every file the program takes from
// beside its executable and every picture compiled into it, the way the running program
// does, and says what it found. Packagers and the installation tests run it.
class InstallCheck {
public:
    struct Item {
        QString kind;     // "Handbuch", "Klang", "Bild"
        QString location; // file path or resource path
        bool found = false;
    };

    static std::vector<Item> Run(const core::InstallLayout& layout);
    // Writes one line per item and a summary; returns the process exit code: 0 when
    // everything was found, 1 otherwise.
    static int Report(const core::InstallLayout& layout, QTextStream& out);
};

} // namespace app
