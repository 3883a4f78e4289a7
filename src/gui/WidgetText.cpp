#include "WidgetText.h"

#include "text/ByteString.h"

#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QListWidget>
#include <QObject>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextBlockUserData>
#include <QTextCursor>
#include <QTextDocument>
#include <QVariant>

namespace {

// Where a list item keeps the entry behind its text, when that text is not the entry's UTF-8.
constexpr int EntryRole = Qt::UserRole + 1;

// Where a memo line keeps the entry behind it: attached to the line's block, with the text the
// line had when it was filled. The entry counts while the block still shows that text.
class KeptLine : public QTextBlockUserData {
public:
    KeptLine(ListEntry E, QString S) : Entry(std::move(E)), Shown(std::move(S)) {}
    ListEntry Entry;
    QString Shown;
};

// The shown texts of the entries a memo was given that are not their UTF-8. A line that shows
// one of them but keeps no entry of its own (it was moved by a line break typed before it,
// copied, or typed anew) reads back as that entry. A memo without it has only lines that read
// back as their UTF-8, and the quick way over the whole text is enough.
class KeptTexts : public QObject {
public:
    explicit KeptTexts(QObject* Document) : QObject(Document) { setObjectName(Name); }
    QHash<QString, ListEntry> Entries;

    // Found by name: without a meta-object of its own, a search by type would take any child.
    static KeptTexts* Of(const QTextDocument* Document) {
        return static_cast<KeptTexts*>(
            Document->findChild<QObject*>(Name, Qt::FindDirectChildrenOnly));
    }

private:
    static constexpr const char* Name = "galvoraKeptTexts";
};

// Adds the kept entries to the memo's texts. A UTF-8 entry whose text is the same as one of
// them keeps its own bytes on its line, so that it is not taken for the other.
void AddKeptTexts(QTextDocument* Document, ShownEntries& Entries) {
    if (Entries.Kept.empty())
        return;
    KeptTexts* texts = KeptTexts::Of(Document);
    if (!texts)
        texts = new KeptTexts(Document);
    for (const auto& [index, entry] : Entries.Kept)
        texts->Entries.insert(Entries.Texts[index], entry);
    std::vector<std::pair<int, ListEntry>> all;
    auto kept = Entries.Kept.begin();
    for (int i = 0; i < Entries.Texts.size(); ++i) {
        if (kept != Entries.Kept.end() && kept->first == i)
            all.push_back(*kept++);
        else if (texts->Entries.contains(Entries.Texts[i]))
            all.emplace_back(i, ListEntry{BytesFromQString(Entries.Texts[i]), {}});
    }
    Entries.Kept = std::move(all);
}

ListEntry EntryOfItem(const QListWidgetItem* Item) {
    const QVariant kept = Item->data(EntryRole);
    if (kept.isValid())
        return kept.value<ListEntry>();
    return {BytesFromQString(Item->text()), {}};
}

std::vector<std::string> SplitLines(const std::string& Text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < Text.size()) {
        const std::size_t end = Text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(Text.substr(start));
            break;
        }
        lines.push_back(Text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The entries' texts, each followed by a line break.
QString JoinLines(const ShownEntries& Entries) {
    qsizetype total = 0;
    for (const QString& text : Entries.Texts)
        total += text.size() + 1;
    QString joined;
    joined.reserve(total);
    for (const QString& text : Entries.Texts) {
        joined += text;
        joined += u'\n';
    }
    return joined;
}

// Attaches the kept entries to the blocks their texts landed in, after Inserted (the joined
// lines behind Lead characters) went into the document from the start of block FirstBlock on.
// Blocks are counted as the document split the text: at a line break, a carriage return (with
// a line feed after it or not), a paragraph separator or a frame mark.
void KeepEntries(QTextDocument* Document, int FirstBlock, const QString& Inserted,
                 const ShownEntries& Entries, qsizetype Lead) {
    std::vector<qsizetype> starts;
    starts.reserve(Entries.Kept.size());
    {
        qsizetype offset = Lead;
        auto kept = Entries.Kept.begin();
        for (int i = 0; i < Entries.Texts.size() && kept != Entries.Kept.end(); ++i) {
            if (kept->first == i) {
                starts.push_back(offset);
                ++kept;
            }
            offset += Entries.Texts[i].size() + 1;
        }
    }
    QTextBlock block = Document->findBlockByNumber(FirstBlock);
    std::size_t k = 0;
    qsizetype i = 0;
    const qsizetype n = Inserted.size();
    while (k < starts.size() && block.isValid()) {
        if (i >= starts[k]) {
            const auto& [index, entry] = Entries.Kept[k];
            // A text that was split over several blocks is not that entry any more.
            if (i == starts[k] && block.text() == Entries.Texts[index])
                block.setUserData(new KeptLine(entry, Entries.Texts[index]));
            ++k;
            continue;
        }
        if (i >= n)
            break;
        const char16_t c = Inserted[i].unicode();
        ++i;
        if (c == u'\r' && i < n && Inserted[i] == u'\n')
            ++i;
        else if (c != u'\n' && c != u'\r' && c != QChar::ParagraphSeparator && c != 0xFDD0 &&
                 c != 0xFDD1)
            continue;
        block = block.next();
    }
}

} // namespace

std::string TextOf(const QLineEdit* Edit) {
    return BytesFromQString(Edit->text());
}

void SetText(QLineEdit* Edit, std::string_view Text) {
    Edit->setText(QStringFromBytes(Text));
}

std::string TextOf(const QComboBox* Box) {
    return BytesFromQString(Box->currentText());
}

ShownEntries ShowEntries(const std::vector<ListEntry>& Entries) {
    ShownEntries shown;
    shown.Texts.reserve(static_cast<qsizetype>(Entries.size()));
    for (const ListEntry& entry : Entries) {
        if (IsValidUtf8(entry.Bytes)) {
            shown.Texts.append(
                QString::fromUtf8(entry.Bytes.data(), static_cast<qsizetype>(entry.Bytes.size())));
            continue;
        }
        shown.Kept.emplace_back(static_cast<int>(shown.Texts.size()), entry);
        shown.Texts.append(ShownText(entry.Bytes, entry.Charset));
    }
    return shown;
}

ShownEntries ShowBytes(const std::vector<std::string>& Items, std::string_view Charset) {
    ShownEntries shown;
    shown.Texts.reserve(static_cast<qsizetype>(Items.size()));
    for (const std::string& item : Items) {
        if (IsValidUtf8(item)) {
            shown.Texts.append(QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size())));
            continue;
        }
        shown.Kept.emplace_back(static_cast<int>(shown.Texts.size()),
                                ListEntry{item, std::string(Charset)});
        shown.Texts.append(ShownText(item, Charset));
    }
    return shown;
}

std::vector<std::string> ItemsOf(const QListWidget* List) {
    std::vector<std::string> items;
    const int n = List->count();
    items.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        items.push_back(ItemText(List, i));
    return items;
}

std::vector<ListEntry> EntriesOf(const QListWidget* List) {
    std::vector<ListEntry> entries;
    const int n = List->count();
    entries.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        entries.push_back(EntryOfItem(List->item(i)));
    return entries;
}

std::string ItemText(const QListWidget* List, int Index) {
    const QListWidgetItem* item = List->item(Index);
    const QVariant kept = item->data(EntryRole);
    if (kept.isValid())
        return kept.value<ListEntry>().Bytes;
    return BytesFromQString(item->text());
}

ListEntry EntryAt(const QListWidget* List, int Index) {
    return EntryOfItem(List->item(Index));
}

void AddItem(QListWidget* List, std::string_view Text, std::string_view Charset) {
    AddShownEntries(List, ShowEntries({ListEntry{std::string(Text), std::string(Charset)}}));
}

void SetItems(QListWidget* List, const std::vector<std::string>& Items, std::string_view Charset) {
    const ShownEntries shown = ShowBytes(Items, Charset);
    List->setUpdatesEnabled(false);
    List->clear();
    AddShownEntries(List, shown);
    List->setUpdatesEnabled(true);
}

void SetEntries(QListWidget* List, const std::vector<ListEntry>& Entries) {
    const ShownEntries shown = ShowEntries(Entries);
    List->setUpdatesEnabled(false);
    List->clear();
    AddShownEntries(List, shown);
    List->setUpdatesEnabled(true);
}

ShownEntries ShownItems(const QListWidget* List, const std::vector<int>& Rows) {
    ShownEntries shown;
    shown.Texts.reserve(static_cast<qsizetype>(Rows.size()));
    for (const int row : Rows) {
        const QListWidgetItem* item = List->item(row);
        const QVariant kept = item->data(EntryRole);
        if (kept.isValid())
            shown.Kept.emplace_back(static_cast<int>(shown.Texts.size()), kept.value<ListEntry>());
        shown.Texts.append(item->text());
    }
    return shown;
}

void AddShownEntries(QListWidget* List, const ShownEntries& Entries) {
    const int first = List->count();
    const bool updates = List->updatesEnabled();
    List->setUpdatesEnabled(false);
    List->addItems(Entries.Texts);
    for (const auto& [index, entry] : Entries.Kept)
        List->item(first + index)->setData(EntryRole, QVariant::fromValue(entry));
    List->setUpdatesEnabled(updates);
}

std::string MemoText(const QPlainTextEdit* Memo) {
    // toPlainText() would turn a no-break space into a blank and a line separator into a
    // line break; the raw text keeps every character and marks only paragraph breaks.
    QString text = Memo->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return BytesFromQString(text);
}

std::vector<std::string> MemoLines(const QPlainTextEdit* Memo) {
    if (!KeptTexts::Of(Memo->document()))
        return SplitLines(MemoText(Memo));
    std::vector<std::string> lines;
    for (ListEntry& entry : MemoEntries(Memo))
        lines.push_back(std::move(entry.Bytes));
    return lines;
}

std::vector<ListEntry> MemoEntries(const QPlainTextEdit* Memo) {
    const QTextDocument* document = Memo->document();
    std::vector<ListEntry> entries;
    const KeptTexts* texts = KeptTexts::Of(document);
    if (!texts) {
        for (std::string& line : SplitLines(MemoText(Memo)))
            entries.push_back({std::move(line), {}});
        return entries;
    }
    // One block is one line (the raw text breaks lines only between blocks); an empty last
    // block is the final line break.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        if (text.isEmpty() && !block.next().isValid())
            break;
        const auto* kept = dynamic_cast<const KeptLine*>(block.userData());
        if (kept && kept->Shown == text) {
            entries.push_back(kept->Entry);
            continue;
        }
        const auto known = texts->Entries.constFind(text);
        if (known != texts->Entries.constEnd())
            entries.push_back(*known);
        else
            entries.push_back({BytesFromQString(text), {}});
    }
    return entries;
}

void SetMemoLines(QPlainTextEdit* Memo, const std::vector<std::string>& Lines,
                  std::string_view Charset) {
    SetMemoEntries(Memo, ShowBytes(Lines, Charset));
}

void SetMemoEntries(QPlainTextEdit* Memo, const ShownEntries& Entries) {
    // Every line ends with a break, as in the program's text lists; so a single empty line
    // stays a line, and the final break is not read back as one.
    const QString text = JoinLines(Entries);
    SetMemoText(Memo, text);
    if (Entries.Kept.empty())
        return;
    ShownEntries kept = Entries;
    AddKeptTexts(Memo->document(), kept);
    KeepEntries(Memo->document(), 0, text, kept, 0);
}

void AppendMemoEntries(QPlainTextEdit* Memo, const ShownEntries& Entries) {
    if (Entries.Texts.isEmpty())
        return;
    QTextDocument* document = Memo->document();
    if (document->isEmpty()) {
        SetMemoEntries(Memo, Entries);
        return;
    }
    QString added = JoinLines(Entries);
    // A last line typed without a break gets one first.
    const qsizetype lead = document->lastBlock().text().isEmpty() ? 0 : 1;
    if (lead != 0)
        added.prepend(u'\n');
    const int firstBlock = document->blockCount() - 1;
    // Recording the insertion for undo would cost as much as the insertion itself.
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    QTextCursor end(document);
    end.movePosition(QTextCursor::End);
    end.insertText(added);
    document->setUndoRedoEnabled(undo);
    if (Entries.Kept.empty())
        return;
    ShownEntries kept = Entries;
    AddKeptTexts(document, kept);
    KeepEntries(document, firstBlock, added, kept, lead);
}

void SetMemoText(QPlainTextEdit* Memo, const QString& Text) {
    // setPlainText empties the undo history anyway; recording the insertion first would only
    // cost time (a third of it for a long list).
    QTextDocument* document = Memo->document();
    delete KeptTexts::Of(document);
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    Memo->setPlainText(Text);
    document->setUndoRedoEnabled(undo);
}
