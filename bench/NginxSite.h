#pragma once
// nginx on a loopback port of its own, serving a temporary folder as a real host does: keep-alive
// on (and never ended by a request count), sendfile, Last-Modified and ranges on static files.
// The benches put their files below Root() before or after Start(); the server ends with the
// object.
#include "ClosedPort.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace galvora_bench {

inline QString NginxProgram() {
    for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx"})
        if (QFile::exists(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    return {};
}

class NginxSite {
public:
    NginxSite() {
        for (const char* sub : {"logs", "temp"})
            QDir(FDir.path()).mkpath(QString::fromLatin1(sub));
        // nginx started by root serves as an unprivileged user, which must be able to read the
        // files.
        QFile::setPermissions(FDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                               QFileDevice::ExeOther);
    }
    ~NginxSite() {
        if (FServer) {
            FServer->terminate();
            FServer->waitForFinished(5000);
        }
    }
    NginxSite(const NginxSite&) = delete;
    NginxSite& operator=(const NginxSite&) = delete;

    QString Root() const { return FDir.path(); }
    QString FilePath(const QString& Name) const { return FDir.filePath(Name); }
    int Port() const { return FPort; }
    std::string Url(const std::string& Path) const {
        return "http://127.0.0.1:" + std::to_string(FPort) + Path;
    }

    // Starts nginx and waits until it answers for ProbePath. HttpLines go into the http block,
    // ServerLines into the server block (%1 in either stands for the root folder). Without
    // HttpLines nothing is logged.
    void Start(const std::string& ProbePath, const QString& HttpLines = {},
               const QString& ServerLines = {}) {
        const QString root = FDir.path();
        // A loopback port the kernel hands out and lets go; nginx takes it right after.
        FPort = galvora_test::ClosedPort();
        const QString config =
            QStringLiteral(R"(daemon off;
worker_processes 1;
pid %1/temp/nginx.pid;
error_log %1/logs/error.log;
events { worker_connections 8192; }
http {
    sendfile on;
    client_body_temp_path %1/temp/body;
    proxy_temp_path %1/temp/proxy;
    fastcgi_temp_path %1/temp/fastcgi;
    uwsgi_temp_path %1/temp/uwsgi;
    scgi_temp_path %1/temp/scgi;
    %3
    server {
        listen 127.0.0.1:%2;
        root %1;
        keepalive_requests 1000000;
        %4
    }
}
)")
                .arg(root)
                .arg(FPort)
                .arg(HttpLines.isEmpty() ? QStringLiteral("access_log off;")
                                         : QString(HttpLines).replace(QStringLiteral("%1"), root),
                     QString(ServerLines).replace(QStringLiteral("%1"), root));
        QFile file(root + QStringLiteral("/temp/nginx.conf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
            qFatal("cannot write the nginx configuration");
        file.close();
        FServer = std::make_unique<QProcess>();
        FServer->start(NginxProgram(),
                       {QStringLiteral("-p"), root + QStringLiteral("/temp"), QStringLiteral("-c"),
                        root + QStringLiteral("/temp/nginx.conf")});
        if (!FServer->waitForStarted())
            qFatal("nginx did not start");
        QProcess probe;
        for (int i = 0; i < 100; ++i) {
            probe.start(QStringLiteral("curl"),
                        {QStringLiteral("-sf"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                         QString::fromStdString(Url(ProbePath))});
            probe.waitForFinished();
            if (probe.exitCode() == 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        qFatal("nginx does not answer");
    }

private:
    QTemporaryDir FDir;
    int FPort = 0;
    std::unique_ptr<QProcess> FServer;
};

} // namespace galvora_bench
