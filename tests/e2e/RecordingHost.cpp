// A native messaging host that only records: it writes the arguments the browser started it
// with (one line, separated by tabs) and the one frame the browser sends to the file
// $GALVORA_RECORD_TO and answers {"ok":true,"count":N} with the
// number of pictures. The tests read what the extension really sends with it.
#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    std::uint32_t length = 0;
    if (std::fread(&length, sizeof length, 1, stdin) != 1 || length > (64U << 20))
        return 1;
    QByteArray frame(qsizetype(length), '\0');
    if (length > 0 && std::fread(frame.data(), 1, length, stdin) != length)
        return 1;
    QFile record(QString::fromLocal8Bit(std::getenv("GALVORA_RECORD_TO")));
    if (!record.open(QIODevice::WriteOnly))
        return 1;
    QByteArrayList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    record.write(arguments.join('\t') + '\n' + frame);
    record.close();
    const QJsonObject request = QJsonDocument::fromJson(frame).object();
    const QByteArray reply =
        QJsonDocument(
            QJsonObject{{"ok", true}, {"count", request.value("pictures").toArray().size()}})
            .toJson(QJsonDocument::Compact);
    const std::uint32_t replyLength = std::uint32_t(reply.size());
    std::fwrite(&replyLength, sizeof replyLength, 1, stdout);
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
