#pragma once
// A program of ours run as a subprocess to its end, as a user's terminal or script would run
// it: the arguments, a standard input that is closed after Input, and what it wrote to standard
// output and standard error. The test's servers run on threads of their own, so waiting here
// blocks nothing.
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace galvora_test {

struct ProgramRun {
    int Status = -1; // the exit status; -1 when the program did not end by itself
    std::string Out, Err;
};

inline ProgramRun RunProgram(const QString& Program, const std::vector<std::string>& Args,
                             const std::string& Input = {}) {
    QStringList list;
    for (const std::string& arg : Args)
        list << QString::fromStdString(arg);
    QProcess process;
    process.start(Program, list);
    EXPECT_TRUE(process.waitForStarted());
    process.write(Input.data(), static_cast<qint64>(Input.size()));
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    ProgramRun run;
    run.Status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = process.readAllStandardOutput().toStdString();
    run.Err = process.readAllStandardError().toStdString();
    return run;
}

// A program's output cut into its lines, without the line breaks.
inline std::vector<std::string> LinesOf(const std::string& Text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < Text.size()) {
        const std::size_t end = Text.find('\n', start);
        lines.push_back(Text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

} // namespace galvora_test
