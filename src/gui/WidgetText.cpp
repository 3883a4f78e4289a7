#include "WidgetText.h"

#include "ByteString.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextDocument>

std::string TextOf(const QLineEdit* Edit) {
    return BytesFromQString(Edit->text());
}

void SetText(QLineEdit* Edit, std::string_view Text) {
    Edit->setText(QStringFromBytes(Text));
}

std::string TextOf(const QComboBox* Box) {
    return BytesFromQString(Box->currentText());
}

std::vector<std::string> ItemsOf(const QListWidget* List) {
    std::vector<std::string> items;
    const int n = List->count();
    items.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        items.push_back(BytesFromQString(List->item(i)->text()));
    return items;
}

std::string ItemText(const QListWidget* List, int Index) {
    return BytesFromQString(List->item(Index)->text());
}

void AddItem(QListWidget* List, std::string_view Text) {
    List->addItem(QStringFromBytes(Text));
}

void SetItems(QListWidget* List, const std::vector<std::string>& Items) {
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(Items.size()));
    for (const auto& item : Items)
        texts.append(QStringFromBytes(item));
    List->setUpdatesEnabled(false);
    List->clear();
    List->addItems(texts);
    List->setUpdatesEnabled(true);
}

std::string MemoText(const QPlainTextEdit* Memo) {
    // toPlainText() would turn a no-break space into a blank and a line separator into a
    // line break; the raw text keeps every character and marks only paragraph breaks.
    QString text = Memo->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return BytesFromQString(text);
}

std::vector<std::string> MemoLines(const QPlainTextEdit* Memo) {
    const std::string text = MemoText(Memo);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

void SetMemoLines(QPlainTextEdit* Memo, const std::vector<std::string>& Lines) {
    std::string text;
    std::size_t total = 0;
    for (const auto& line : Lines)
        total += line.size() + 1;
    text.reserve(total);
    // Every line ends with a break, as in the program's text lists; so a single empty line
    // stays a line, and the final break is not read back as one.
    for (const auto& line : Lines) {
        text += line;
        text += '\n';
    }
    SetMemoText(Memo, QStringFromBytes(text));
}

void SetMemoText(QPlainTextEdit* Memo, const QString& Text) {
    // setPlainText empties the undo history anyway; recording the insertion first would only
    // cost time (a third of it for a long list).
    QTextDocument* document = Memo->document();
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    Memo->setPlainText(Text);
    document->setUndoRedoEnabled(undo);
}
