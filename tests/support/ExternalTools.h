#pragma once

// Independent programs the tests use to read back what the program wrote: Debian's
// Python with openpyxl and python-docx, LibreOffice, pdftotext.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace testsupport {

struct ToolResult {
    bool ran = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline ToolResult RunTool(const QString& program, const QStringList& args, int timeoutMs = 120000,
                          const QString& workDir = {}) {
    QProcess p;
    if (!workDir.isEmpty()) {
        p.setWorkingDirectory(workDir);
    }
    p.start(program, args);
    ToolResult r;
    if (!p.waitForStarted(10000)) {
        return r;
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = "timed out";
        return r;
    }
    r.ran = p.exitStatus() == QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Debian's interpreter: the python3 first on PATH may not see Debian's modules.
inline QString DebianPython() {
    return QStringLiteral("/usr/bin/python3");
}

inline bool HavePythonModule(const QString& module) {
    if (!QFile::exists(DebianPython())) {
        return false;
    }
    const ToolResult r =
        RunTool(DebianPython(), {QStringLiteral("-c"), QStringLiteral("import ") + module});
    return r.ran && r.exitCode == 0;
}

// Runs a Python script with arguments; its standard output is the result.
inline ToolResult RunPython(const QString& script, const QStringList& args = {}) {
    return RunTool(DebianPython(), QStringList{QStringLiteral("-c"), script} + args);
}

inline QString FindTool(const QString& name) {
    return QStandardPaths::findExecutable(name);
}

} // namespace testsupport
