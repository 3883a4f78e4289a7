#pragma once
// Byte strings in and out of the window's controls, without loss. Valid UTF-8 shows as the
// characters it encodes. An entry of a list or a memo line that is not valid UTF-8 (an address
// from a GBK page) shows decoded by the encoding its page declared (ShownText), and its bytes
// are kept beside the text: reading the control back gives those bytes for as long as the
// shown text is unchanged. A line the user edited or typed reads back as its UTF-8 text. Edits
// and combo boxes pass bytes that are not UTF-8 as surrogate escapes (see ByteString.h).
//
// Memo lines follow the rule of the program's text lists: a final line break is not a line,
// and an empty text has no lines.
#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QComboBox;

std::string TextOf(const QLineEdit* Edit);
void SetText(QLineEdit* Edit, std::string_view Text);
std::string TextOf(const QComboBox* Box);

// An address as the lists keep it: its bytes, and the encoding declared by the page it came
// from (empty when it came from elsewhere: the clipboard, the blacklist file, the user).
struct ListEntry {
    std::string Bytes;
    std::string Charset;
    bool operator==(const ListEntry&) const = default;
};

// Entries as a control shows them: one text per entry, and the entries behind the texts that
// are not their UTF-8 (index into Texts, entry). Moving these between controls carries the
// bytes along without converting every text back and forth.
struct ShownEntries {
    QStringList Texts;
    std::vector<std::pair<int, ListEntry>> Kept;
};
ShownEntries ShowEntries(const std::vector<ListEntry>& Entries);
ShownEntries ShowBytes(const std::vector<std::string>& Items, std::string_view Charset);

std::vector<std::string> ItemsOf(const QListWidget* List);
std::vector<ListEntry> EntriesOf(const QListWidget* List);
std::string ItemText(const QListWidget* List, int Index);
ListEntry EntryAt(const QListWidget* List, int Index);
void AddItem(QListWidget* List, std::string_view Text, std::string_view Charset = {});
// Replaces every entry; one model reset instead of one insertion per entry. Charset: the
// encoding declared by the page the items came from.
void SetItems(QListWidget* List, const std::vector<std::string>& Items,
              std::string_view Charset = {});
void SetEntries(QListWidget* List, const std::vector<ListEntry>& Entries);
// The items at Rows (in that order) as they are shown, bytes included.
ShownEntries ShownItems(const QListWidget* List, const std::vector<int>& Rows);
// Appends the entries at the end of the list.
void AddShownEntries(QListWidget* List, const ShownEntries& Entries);

std::string MemoText(const QPlainTextEdit* Memo);
std::vector<std::string> MemoLines(const QPlainTextEdit* Memo);
std::vector<ListEntry> MemoEntries(const QPlainTextEdit* Memo);
void SetMemoLines(QPlainTextEdit* Memo, const std::vector<std::string>& Lines,
                  std::string_view Charset = {});
// Replaces the memo's text by the entries, one line each.
void SetMemoEntries(QPlainTextEdit* Memo, const ShownEntries& Entries);
// Appends the entries after the memo's last line; a last line without a break gets one first.
// What the memo holds already is not laid out anew. The undo history does not survive it.
void AppendMemoEntries(QPlainTextEdit* Memo, const ShownEntries& Entries);
// Replaces the whole text of a memo in one go.
void SetMemoText(QPlainTextEdit* Memo, const QString& Text);
