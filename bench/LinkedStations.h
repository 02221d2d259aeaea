#pragma once

// What the station benchmarks share: a start and a finish station of one probe program
// linked through a broker of their own on loopback, and the percentiles of the figures.

#include "../tests/station/ProbeProcess.h"
#include "../tests/station/TestBroker.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

inline double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at =
        static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())) - 1);
    return values[std::min(at, values.size() - 1)];
}

class LinkedStations {
public:
    // The probe program's name in the build's src folder.
    explicit LinkedStations(const QString& probe)
        : program_(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/") + probe) {}

    // Starts the broker and both stations and waits until each has its link; nothing when
    // it did, otherwise why not (for SkipWithError).
    const char* Link() {
        if (!TestBroker::Installed() || !QFileInfo(program_).isExecutable()) {
            return "no broker installed or the probe not built";
        }
        if (!broker_.Start()) {
            return "broker did not start";
        }
        const auto arguments = [&](const QString& role, const QString& peer) {
            return QStringList{role,
                               QString::number(broker_.Port()),
                               dir_.filePath(role + QStringLiteral(".db")),
                               QStringLiteral("0"),
                               QStringLiteral("--peer"),
                               peer};
        };
        start_ = std::make_unique<ProbeProcess>(
            program_, arguments(QStringLiteral("Start"), QStringLiteral("ziel")));
        ziel_ = std::make_unique<ProbeProcess>(
            program_, arguments(QStringLiteral("Ziel"), QStringLiteral("start")));
        if (!start_->Start() || !ziel_->Start() || start_->WaitFor(QStringLiteral("link up")) < 0 ||
            ziel_->WaitFor(QStringLiteral("link up")) < 0) {
            return "stations not linked";
        }
        return nullptr;
    }

    ProbeProcess& Start() { return *start_; }
    ProbeProcess& Ziel() { return *ziel_; }

private:
    QString program_;
    TestBroker broker_;
    QTemporaryDir dir_;
    std::unique_ptr<ProbeProcess> start_;
    std::unique_ptr<ProbeProcess> ziel_;
};
