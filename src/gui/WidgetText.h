#pragma once
// Byte strings in and out of the window's controls, without loss (see ByteString.h). Memo
// lines follow the rule of the program's text lists: a final line break is not a line, and an
// empty text has no lines.
#include <QString>
#include <string>
#include <string_view>
#include <vector>

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QComboBox;

std::string TextOf(const QLineEdit* Edit);
void SetText(QLineEdit* Edit, std::string_view Text);
std::string TextOf(const QComboBox* Box);

std::vector<std::string> ItemsOf(const QListWidget* List);
std::string ItemText(const QListWidget* List, int Index);
void AddItem(QListWidget* List, std::string_view Text);
// Replaces every entry; one model reset instead of one insertion per entry.
void SetItems(QListWidget* List, const std::vector<std::string>& Items);

std::string MemoText(const QPlainTextEdit* Memo);
std::vector<std::string> MemoLines(const QPlainTextEdit* Memo);
void SetMemoLines(QPlainTextEdit* Memo, const std::vector<std::string>& Lines);
// Replaces the whole text of a memo in one go.
void SetMemoText(QPlainTextEdit* Memo, const QString& Text);
