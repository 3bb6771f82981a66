#include "ui/qt/command_line.h"

#include <string>
#include <vector>

#include "ui/qt/gbk.h"

namespace ui::qt {
namespace {

std::vector<std::string> Split(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

bool IsExplorer(const QString& program) {
  const QString name = program.section(QLatin1Char('\\'), -1).section(QLatin1Char('/'), -1);
  return name.compare(QLatin1String("explorer.exe"), Qt::CaseInsensitive) == 0 ||
         name.compare(QLatin1String("explorer"), Qt::CaseInsensitive) == 0;
}

}  // namespace

CommandLine ParseCommandLine(std::string_view line) {
  CommandLine result;
  const std::vector<std::string> words = Split(line);
  if (words.empty()) return result;
  result.program = FromGbk(words.front());
  if (IsExplorer(result.program)) result.program = QStringLiteral("xdg-open");
  for (std::size_t i = 1; i < words.size(); ++i) result.arguments.append(FromGbk(words[i]));
  return result;
}

}  // namespace ui::qt
