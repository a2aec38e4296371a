#include "app/cli/standard_streams.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dunecast {

namespace {

constexpr char kStandardOutputPath[] = "/dev/stdout";
constexpr int kMaxHelpColumns = 100;

// Columns a piece of UTF-8 text takes: one per character.
size_t Columns(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

int ColumnsFromEnvironment() {
  const char* columns = std::getenv("COLUMNS");
  if (columns == nullptr) return 0;
  char* end = nullptr;
  const long value = std::strtol(columns, &end, 10);
  return end != columns && *end == '\0' && value > 0 && value < 100000 ? static_cast<int>(value)
                                                                       : 0;
}

// Breaks one line; |indent| columns of spaces begin each continuation. A word longer than the
// width stays whole.
void WrapLine(std::string_view line, size_t width, size_t indent, std::string* out) {
  std::string rest(line);
  while (Columns(rest) > width) {
    // The last space within the width that is past the indent, else the first space after.
    size_t cut = std::string::npos;
    size_t columns = 0;
    for (size_t i = 0; i < rest.size() && columns <= width; ++i) {
      if (rest[i] == ' ' && columns > indent) cut = i;
      if ((static_cast<unsigned char>(rest[i]) & 0xC0) != 0x80) ++columns;
    }
    if (cut == std::string::npos) cut = rest.find(' ', indent + 1);
    if (cut == std::string::npos) break;
    size_t head_end = cut;
    while (head_end > 0 && rest[head_end - 1] == ' ') --head_end;
    out->append(rest, 0, head_end);
    out->push_back('\n');
    size_t next = cut;
    while (next < rest.size() && rest[next] == ' ') ++next;
    if (next == rest.size()) return;
    rest = std::string(indent, ' ') + rest.substr(next);
  }
  out->append(rest);
  out->push_back('\n');
}

}  // namespace

std::string OutputPathFor(const std::string& given) {
  return IsStandardStream(given) ? kStandardOutputPath : given;
}

std::string ShownOutputName(const std::string& given) {
  return IsStandardStream(given) ? "standard output" : given;
}

std::string ShownOutputMessage(const std::string& message, const std::string& given) {
  if (!IsStandardStream(given)) return message;
  std::string shown = message;
  const std::string path = kStandardOutputPath;
  for (size_t at; (at = shown.find(path)) != std::string::npos;) {
    shown.replace(at, path.size(), "standard output");
  }
  return shown;
}

Result<std::vector<uint8_t>> ReadStandardInput() {
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got == 0) return bytes;
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failure("cannot read standard input: %s", std::strerror(errno));
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
}

int FinishStandardOutput(const std::string& who, int status) {
  // A write that failed before leaves its stream in error; the reason stands in errno only
  // when the flush here is what fails.
  const bool failed_before = std::ferror(stdout) != 0;
  errno = 0;
  const bool flush_failed = std::fflush(stdout) != 0;
  const int reason = flush_failed ? errno : 0;
  if (!failed_before && !flush_failed) return status;
  std::fprintf(stderr, "%s: could not write to standard output%s%s\n", who.c_str(),
               reason != 0 ? ": " : "", reason != 0 ? std::strerror(reason) : "");
  std::clearerr(stdout);  // said once
  return 1;
}

int TerminalColumns(std::FILE* stream) {
  const int fd = ::fileno(stream);
  if (fd < 0 || ::isatty(fd) == 0) return 0;
  struct winsize size {};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const int columns = ColumnsFromEnvironment();
  return columns > 0 ? columns : 80;
}

int HelpColumns(std::FILE* stream) {
  if (const int columns = TerminalColumns(stream); columns > 0) return columns;
  const int columns = ColumnsFromEnvironment();
  return columns > 0 ? std::min(columns, kMaxHelpColumns) : kMaxHelpColumns;
}

namespace {

// Prose lines (no indent, no second column) that continue the sentence of the line before,
// joined, where any of them is too long: a paragraph broken for one width is broken afresh
// for a narrower one. A line that starts a sentence after one that ended stays a line.
std::vector<std::string> Paragraphs(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const auto prose = [](const std::string& line) {
    return !line.empty() && line[0] != ' ' && line.find("  ") == std::string::npos;
  };
  std::vector<std::string> joined;
  for (size_t i = 0; i < lines.size();) {
    if (!prose(lines[i])) {
      joined.push_back(lines[i++]);
      continue;
    }
    size_t last = i;
    bool too_long = Columns(lines[i]) > width;
    while (last + 1 < lines.size() && prose(lines[last + 1])) {
      const char end = lines[last].back();
      const std::string& next = lines[last + 1];
      const bool new_sentence =
          (end == '.' || end == ':') && std::isupper(static_cast<unsigned char>(next[0]));
      // "Usage: ...", "Options:": a heading of its own.
      const size_t first_word_end = next.find(' ');
      const bool heading = next[std::min(first_word_end, next.size()) - 1] == ':';
      if (new_sentence || heading) break;
      ++last;
      too_long = too_long || Columns(lines[last]) > width;
    }
    if (!too_long) {
      for (; i <= last; ++i) joined.push_back(lines[i]);
      continue;
    }
    std::string paragraph = lines[i];
    for (++i; i <= last; ++i) paragraph += " " + lines[i];
    joined.push_back(paragraph);
  }
  return joined;
}

}  // namespace

std::string WrapText(const std::string& text, size_t width) {
  std::string out;
  const std::vector<std::string> lines = Paragraphs(text, width);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const size_t leading = std::min(line.find_first_not_of(' '), line.size());
    size_t indent = leading;
    // A line of two columns (an option and its description, an example and what it does):
    // the second column goes on below itself, where there is room for it.
    std::string wrapped;
    const size_t gap = line.find("  ", leading);
    const size_t column = gap == std::string_view::npos ? gap : line.find_first_not_of(' ', gap);
    if (column != std::string_view::npos && column + 20 <= width) {
      indent = column;
    } else if (column != std::string_view::npos && Columns(line) > width) {
      // No room for the second column beside the first: it goes below, a little further in.
      wrapped.append(line.substr(0, gap));
      wrapped.push_back('\n');
      const size_t below = std::min<size_t>(leading + 4, 8);
      WrapLine(std::string(below, ' ') + std::string(line.substr(column)), width, below, &wrapped);
    }
    std::string narrowed;
    if (indent + 20 > width) {
      // Too narrow for the line's own indent: it moves left.
      indent = std::min<size_t>(leading, 2);
      narrowed = std::string(indent, ' ') + std::string(line.substr(leading));
    }
    if (wrapped.empty()) WrapLine(narrowed.empty() ? line : narrowed, width, indent, &wrapped);
    if (i + 1 == lines.size()) wrapped.pop_back();  // the text's own end
    out += wrapped;
  }
  return out;
}

}  // namespace dunecast
