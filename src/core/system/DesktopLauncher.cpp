#include "system/DesktopLauncher.h"

#include "system/SafeSave.h"
#include "text/ByteString.h"
#include "text/TextParts.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

// The QString that Qt's file functions need for a byte path, when there is one that leads back
// to the same bytes. Qt reads file names as UTF-8; a path with other bytes or a NUL would
// silently name another file, so it has none.
std::optional<QString> QtFileName(const std::string& Bytes) {
    if (Bytes.find('\0') != std::string::npos)
        return std::nullopt;
    const QByteArray raw = QByteArray::fromStdString(Bytes);
    QString name = QFile::decodeName(raw);
    if (QFile::encodeName(name) != raw)
        return std::nullopt;
    return name;
}

// A value of type string in a key file: the backslash and the line-breaking characters are
// escaped, and a leading blank is kept from being read as spacing around "=".
QString EscapeValue(const QString& Value) {
    QString out;
    out.reserve(Value.size() + 8);
    for (qsizetype i = 0; i < Value.size(); ++i) {
        const QChar c = Value[i];
        switch (c.unicode()) {
        case u'\\':
            out += u"\\\\"_s;
            break;
        case u'\n':
            out += u"\\n"_s;
            break;
        case u'\t':
            out += u"\\t"_s;
            break;
        case u'\r':
            out += u"\\r"_s;
            break;
        case u' ':
            out += i == 0 ? u"\\s"_s : u" "_s;
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One argument of an Exec line: always in double quotes, with the four characters that keep a
// meaning inside them escaped, and "%" doubled so that it is not taken for a field code. The
// key file escaping of the whole value comes on top of this.
QString QuotedArgument(const QString& Argument) {
    QString out = u"\""_s;
    for (const QChar c : Argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        out += c;
        if (c == u'%')
            out += u'%';
    }
    out += u'"';
    return out;
}

QString LauncherText(const QString& Name, const QString& Program, const QString& Folder) {
    return u"[Desktop Entry]\nType=Application\nName="_s + EscapeValue(Name) + u"\nExec="_s +
           EscapeValue(QuotedArgument(Program)) + u"\nPath="_s + EscapeValue(Folder) + u"\n"_s;
}

// The file name of a path without its extension (from the last "." on).
std::string NameWithoutExtension(const std::string& Path) {
    const auto slash = Path.rfind('/');
    std::string name = slash == std::string::npos ? Path : Path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

std::optional<std::string> DesktopFolder() {
    // An explicit setting wins; otherwise the user-dirs file, then $HOME/Desktop, which is
    // what Qt's desktop location looks at in that order.
    const char* explicitFolder = std::getenv("XDG_DESKTOP_DIR");
    if (explicitFolder && explicitFolder[0] == '/')
        return WithoutTrailingSlashes(explicitFolder);
    const QString located = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (located.isEmpty())
        return std::nullopt;
    return BytePath(located);
}

std::optional<std::string> StandardFolder(QStandardPaths::StandardLocation Location,
                                          const QString& Below = QString()) {
    const QString located = QStandardPaths::writableLocation(Location);
    if (located.isEmpty())
        return std::nullopt;
    return BytePath(Below.isEmpty() ? located : located + u'/' + Below);
}

} // namespace

std::optional<std::string> SpecialFolderPath(int SpecialFolder) {
    switch (SpecialFolder) {
    case 0x00: // desktop
    case 0x10: // desktop folder
        return DesktopFolder();
    case 0x02: // start menu programs
        return StandardFolder(QStandardPaths::ApplicationsLocation);
    case 0x05: // documents
        return StandardFolder(QStandardPaths::DocumentsLocation);
    case 0x07: // started at login
        return StandardFolder(QStandardPaths::GenericConfigLocation, u"autostart"_s);
    case 0x28: // profile
        return StandardFolder(QStandardPaths::HomeLocation);
    default:
        return std::nullopt;
    }
}

bool CreateShortcut(const std::string& TargetPath, std::string LinkName, std::string LinkDir,
                    int SpecialFolder) {
    const auto target = QtFileName(TargetPath);
    if (!target || !QFileInfo(*target).isFile())
        return false;
    const QFileInfo program(*target);

    if (LinkName.empty())
        LinkName = NameWithoutExtension(TargetPath);
    // The name becomes both the file name and the launcher's Name: it must be one file name.
    const auto name = QtFileName(LinkName);
    if (!name || name->isEmpty() || name->contains(u'/'))
        return false;

    if (LinkDir.empty() && SpecialFolder == -1)
        SpecialFolder = 0;
    std::string folderBytes;
    if (SpecialFolder >= 0) {
        const auto special = SpecialFolderPath(SpecialFolder);
        if (!special)
            return false;
        folderBytes = *special;
    } else {
        // A trailing "/" needs no removal: the launcher's path is joined by QDir, which
        // gives the same file with or without it.
        folderBytes = LinkDir;
    }
    const auto folder = QtFileName(folderBytes);
    if (!folder || folder->isEmpty() || !QFileInfo(*folder).isDir())
        return false;

    // Written beside the old launcher and renamed over it, so that a failed write leaves the
    // old one (or none) in place.
    const QByteArray text =
        LauncherText(*name, program.absoluteFilePath(), program.absolutePath()).toUtf8();
    // Desktops start only launchers that are marked executable.
    const QFileDevice::Permissions executable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther;
    return SaveWholeFile(QDir(*folder).filePath(*name + u".desktop"_s),
                         std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                         executable)
        .Ok();
}
