/*
 * Turns the command line into an Options, or into an exit status when the run should not go on.
 * One table describes the options and serves three ends: the tables getopt_long reads, the
 * handlers that store the values, and the text of --help. ParseOptions first reads the options,
 * then answers --help or --version, and only then expands the page addresses, which start where
 * getopt's global optind was left. A wrong option or pattern ends the reading at once with a
 * single message on stderr.
 */
#include "Options.h"

#include "curation/TypeFilter.h"
#include "http/Exchange.h"
#include "text/TextParts.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <string_view>

#ifndef GALVORA_VERSION
// Stands in when the build defines no version; --version then prints this word.
#define GALVORA_VERSION "unknown"
#endif

namespace {

// ---- reading the values

// Seconds, fractions allowed, more than none and at most a day.
bool ParseSeconds(const char* Text, std::chrono::milliseconds& Time) {
    // strtod leaves end at Text when it finds no number, and before the rest when something
    // follows one, so "", "abc" and "5s" are all refused. errno is cleared first because a
    // successful call does not reset it.
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(Text, &end);
    // Written as !(value > 0) so that "nan", which strtod accepts, is refused too: every
    // comparison with it is false.
    if (errno != 0 || end == Text || *end != '\0' || !(value > 0) || value > 86400)
        return false;
    // Adding 0.5 rounds to the nearest millisecond: 1.5 gives 1500, while 0.0004 gives 0.9, cut to
    // 0, which the next line refuses although the value was above none.
    Time = std::chrono::milliseconds(static_cast<long long>(value * 1000 + 0.5));
    return Time.count() > 0;
}

// A whole decimal number from 0 to a million. The readers of --tries and of the page counts build
// on it, so a change of the range here reaches them too.
bool ParseJobs(const char* Text, int& Jobs) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(Text, &end, 10);
    if (errno != 0 || end == Text || *end != '\0' || value < 0 || value > 1000000)
        return false;
    // The range check above makes the cast lossless. A number too big for a long has been refused
    // before, through errno.
    Jobs = static_cast<int>(value);
    return true;
}

bool ParseTries(const char* Text, int& Tries) {
    // 0 passes ParseJobs, where it has a meaning for --jobs, and is refused here. Tries has been
    // overwritten by then, which does not matter as the refusal ends the run.
    return ParseJobs(Text, Tries) && Tries >= 1;
}

// A count of pages: 0 to a million.
bool ParsePageCount(const char* Text, std::size_t& Count) {
    // Read into an int of its own, so that Count keeps its old value when the text is refused.
    int value = 0;
    if (!ParseJobs(Text, value))
        return false;
    Count = static_cast<std::size_t>(value);
    return true;
}

// Seconds as wget's --wait takes them: a decimal number, a fraction allowed.
bool ParseWait(const char* Text, std::chrono::milliseconds& Wait) {
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(Text, &end);
    // Unlike ParseSeconds this takes 0, and so also a fraction that rounds down to 0 ms. The
    // negated comparison refuses "nan" here as well.
    if (errno != 0 || end == Text || *end != '\0' || !(seconds >= 0) || seconds > 86400)
        return false;
    Wait = std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
    return true;
}

// "gif,JPG,.png" -> suffixes; "all" anywhere takes every type.
bool ParseTypes(const std::string& Text, std::vector<std::string>& Suffixes) {
    // Gathered apart and handed over at the end: a refused list leaves Suffixes as it was, and a
    // second --type replaces the first instead of adding to it.
    std::vector<std::string> suffixes;
    bool all = false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = Text.find(',', start);
        // For "gif,JPG" the first round finds the comma at 3 and takes "gif"; the second starts at
        // 4, finds no comma and takes the rest.
        const std::string item =
            Text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Refuses an empty text, "gif,,png" and a comma at the end.
        if (item.empty())
            return false;
        // The loop goes on after "all", so an empty entry later in the list is still found and
        // refused.
        if (LowerAscii(item) == "all")
            all = true;
        else
            suffixes.push_back(SuffixOfExtension(item));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // An empty list stands for every type: OfWantedType takes any address when there are no
    // suffixes.
    Suffixes = all ? std::vector<std::string>() : suffixes;
    return true;
}

Result<void> Done() {
    return Result<void>::Success();
}

Result<void> Refused(std::string What) {
    return Result<void>::Failure(std::move(What));
}

// ---- the table

struct OptionEntry {
    const char* Name;     // "dir" for --dir
    char Short;           // 'o' for -o; 0: none
    const char* Argument; // the value's name in --help ("DIR"); nullptr: the option takes none
    const char* Help;     // one paragraph; --help wraps it
    // Takes the option (Value: its argument, or nullptr) into Parsed; a failure is a usage
    // error in the user's words.
    Result<void> (*Handle)(Options& Parsed, const char* Value);
    // The value may be left out ("--dedupe" or "--dedupe=similar"); only in the long form.
    bool OptionalArgument = false;
};

// In the order --help lists them.
const OptionEntry Table[] = {
    {"input", 'i', "FILE",
     "picture addresses, one a line (\"-\": standard input), downloaded as listed; blank lines "
     "and lines beginning with \"#\" are passed over, and so is a UTF-8 byte-order mark",
     [](Options& Parsed, const char* Value) {
         // Value is not null in the handlers of options that must have one: getopt_long reports a
         // missing value itself, and ReadOptions ends before Handle is called. The handlers of
         // plain switches leave the parameter unnamed.
         Parsed.Input = Value;
         return Done();
     }},
    {"globoff", 'g', nullptr,
     "take \"[]\" and \"{}\" in addresses as they are, not as address patterns",
     [](Options& Parsed, const char*) {
         // Page addresses are expanded after the last option has been read, so the place of -g
         // among them makes no difference.
         Parsed.Globs = Globbing::Off;
         return Done();
     }},
    {"dir", 'o', "DIR", "download folder, created when missing (default: the current folder)",
     [](Options& Parsed, const char* Value) {
         // getopt counts "--dir=" as an option with a value, an empty one, so it has to be caught
         // here.
         if (*Value == '\0')
             return Refused("empty folder name");
         Parsed.Dir = Value;
         return Done();
     }},
    {"type", 't', "LIST",
     "gif,jpg,jpeg,png,bmp or any other suffix, comma-separated; \"all\" (default)",
     [](Options& Parsed, const char* Value) {
         if (!ParseTypes(Value, Parsed.Suffixes))
             return Refused("empty type in '" + std::string(Value) + "'");
         return Done();
     }},
    {"deep", 0, nullptr,
     "deep acquisition: srcset, lazy-loading attributes, links to pictures, CSS url(), meta tags",
     [](Options& Parsed, const char*) {
         Parsed.Deep = true;
         return Done();
     }},
    {"render", 0, nullptr,
     "render each page in the system's Chromium first (implies --deep): pictures that scripts "
     "insert, lazy loaders, feeds that grow on scrolling, shadow roots, frames and style sheet "
     "backgrounds",
     [](Options& Parsed, const char*) {
         // No option turns Deep off again, so --deep and --render may come in either order.
         Parsed.Render = Parsed.Deep = true;
         return Done();
     }},
    {"render-timeout", 0, "SECONDS",
     "the longest a page may take to render (default 60); a page still busy then yields what it "
     "shows, and fails when it shows no picture yet",
     [](Options& Parsed, const char* Value) {
         if (!ParseSeconds(Value, Parsed.RenderTimeout))
             return Refused("invalid number of seconds '" + std::string(Value) + "'");
         return Done();
     }},
    {"next-pages", 0, "N",
     "after each page address, follow the \"next\" links of an album or list up to N pages "
     "further (default 0: none); paging stops early at a page read already or one that adds "
     "no new picture",
     [](Options& Parsed, const char* Value) {
         // With N = 0 the value is taken and no paging is asked for, the same as without the
         // option.
         if (!ParsePageCount(Value, Parsed.NextPages))
             return Refused("invalid number of pages '" + std::string(Value) + "'");
         return Done();
     }},
    {"follow-pages", 0, nullptr,
     "also read the pages that each page links to in its folder or below (same host, never "
     "the parent folder) and take their pictures after the page's own: for an index of "
     "thumbnails whose full pictures are each on a page of their own",
     [](Options& Parsed, const char*) {
         Parsed.FollowPages = true;
         return Done();
     }},
    {"accept-pages", 0, "LIST",
     "with --follow-pages, follow only the pages whose file name matches one of LIST, "
     "comma-separated, with \"*\" and \"?\" as wildcards (\"photo_*,*.html\"); an entry with "
     "a \"/\" is matched against the whole path",
     [](Options& Parsed, const char* Value) {
         // Kept as typed; the list is not checked while the options are read.
         Parsed.AcceptPages = Value;
         return Done();
     }},
    {"max-pages", 0, "N",
     "with --follow-pages, follow at most N pages in the whole run (default 200)",
     [](Options& Parsed, const char* Value) {
         if (!ParsePageCount(Value, Parsed.MaxPages))
             return Refused("invalid number of pages '" + std::string(Value) + "'");
         return Done();
     }},
    {"blacklist", 0, "FILE", "blacklist to apply (default: the window's file)",
     [](Options& Parsed, const char* Value) {
         Parsed.BlacklistFile = Value;
         // Clears an earlier --no-blacklist, so that the later of the two options counts.
         Parsed.NoBlacklist = false;
         return Done();
     }},
    {"no-blacklist", 0, nullptr, "apply no blacklist",
     [](Options& Parsed, const char*) {
         Parsed.NoBlacklist = true;
         return Done();
     }},
    {"force-jpg", 0, nullptr, "add \".jpg\" to every target name",
     [](Options& Parsed, const char*) {
         Parsed.ForceJpg = true;
         return Done();
     }},
    {"min-size", 0, "WxH",
     "keep only pictures at least W pixels wide and H high; smaller ones and bodies that are not "
     "pictures are skipped as soon as their first bytes tell",
     [](Options& Parsed, const char* Value) {
         // Stored before it is tested; an unreadable size leaves MinSize empty, and the refusal
         // then ends the run.
         Parsed.MinSize = ParsePixelSize(Value);
         if (!Parsed.MinSize)
             return Refused("invalid size '" + std::string(Value) + "', not WxH");
         return Done();
     }},
    {"dedupe", 0, "similar",
     "skip a picture whose bytes equal one kept in this run or already in the folder; of equal "
     "pictures of the run the first listed is kept. With \"=similar\" also the same picture at "
     "another size, quality or type, with a caption or cut at the edges: every picture is "
     "fetched, and at the end of the run the smaller ones of each group of alike pictures are "
     "removed (listed as \"similar to\" the one kept, which has the most pixels) and remembered "
     "in the folder's .galvora-similar, so that a later run does not fetch them again; a file "
     "that was in the folder before the run is never removed",
     [](Options& Parsed, const char* Value) {
         // Value is null for a bare --dedupe, which asks for equal bytes alone. getopt takes an
         // optional value only when it is joined by "=": in "--dedupe similar" the second word is
         // left among the page addresses.
         if (Value && std::string_view(Value) != "similar")
             return Refused("invalid kind of duplicates '" + std::string(Value) +
                            "', not 'similar'");
         Parsed.Dedupe = Value ? Options::Deduping::Similar : Options::Deduping::Bytes;
         return Done();
     },
     true},
    {"jobs", 'j', "N",
     "at most N transfers at once (default 16; 0: all at once, as the window); a host gets at "
     "most six connections at a time, the other transfers wait for one",
     [](Options& Parsed, const char* Value) {
         if (!ParseJobs(Value, Parsed.Jobs))
             return Refused("invalid number of jobs '" + std::string(Value) + "'");
         return Done();
     }},
    {"tries", 0, "N",
     "try each picture up to N times (default 3; 1: once) when it fails for a reason that may "
     "pass: HTTP 408, 429, 500, 502, 503, 504, a connection refused, reset or closed early, a "
     "time-out, a cut body (which resumes); between tries the wait the server's Retry-After "
     "asks, else 1, 2, 4 ... s",
     [](Options& Parsed, const char* Value) {
         if (!ParseTries(Value, Parsed.Tries))
             return Refused("invalid number of tries '" + std::string(Value) + "'");
         return Done();
     }},
    {"wait", 0, "SECONDS",
     "at least SECONDS (a fraction too) from one request to a host to the next",
     [](Options& Parsed, const char* Value) {
         if (!ParseWait(Value, Parsed.Wait))
             return Refused("invalid wait '" + std::string(Value) + "'");
         return Done();
     }},
    {"cookies", 0, "FILE",
     "send the cookies of FILE, a Netscape cookies file as curl -b and wget --load-cookies read "
     "it, to the hosts and paths they belong to; FILE is not written, and one without a cookie "
     "that has not expired is refused",
     [](Options& Parsed, const char* Value) {
         // Only the name is kept; a file that cannot be read is not noticed while the options are
         // read.
         Parsed.CookieFile = Value;
         return Done();
     }},
    {"header", 0, "LINE",
     "'Name: value' added to every page and picture request in place of the program's own field "
     "of that name ('Name:' leaves it out); repeatable",
     [](Options& Parsed, const char* Value) {
         // Checked here so that a malformed line is a usage error before anything is requested.
         if (!http::IsHeaderLine(Value))
             return Refused("invalid header '" + std::string(Value) + "'");
         // Added to the lines given before, where the other options with a value replace theirs.
         Parsed.HeaderLines.emplace_back(Value);
         return Done();
     }},
    {"user-agent", 0, "TEXT", "the User-Agent of every page and picture request",
     [](Options& Parsed, const char* Value) {
         // An empty TEXT still counts as given: Downloads::Take asks whether Agent is set, not
         // what it holds.
         Parsed.Agent = Value;
         return Done();
     }},
    {"list", 0, nullptr, "print the picture addresses, one a line, and download nothing",
     [](Options& Parsed, const char*) {
         Parsed.List = true;
         return Done();
     }},
    {"quiet", 'q', nullptr, "no progress display",
     [](Options& Parsed, const char*) {
         Parsed.Quiet = true;
         return Done();
     }},
    {"help", 0, nullptr, "display this help and exit",
     [](Options& Parsed, const char*) {
         // Leaving Run ends the loop in ReadOptions, so what follows --help is not looked at,
         // while a wrong option before it is still an error. --version works the same way.
         Parsed.Then = Options::Action::Help;
         return Done();
     }},
    {"version", 0, nullptr, "output version information and exit",
     [](Options& Parsed, const char*) {
         Parsed.Then = Options::Action::Version;
         return Done();
     }},
};

// ---- --help, made from the table

const char* const HelpHead = R"(Usage: galvora-get [OPTION]... [PAGE_ADDRESS]...
Download the pictures of web pages, or of a list of picture addresses, into a
folder. Run the same command again to continue: finished files are skipped, cut
ones resume.

)";

// Printed as it stands, so its lines are broken by hand to keep within HelpWidth; only the
// options' texts are wrapped. The limits and exit statuses it names are typed in, not taken from
// the code, and a change to one of them has to be made here too.
const char* const HelpTail = R"(
A page address, and every line of --input, may be an address pattern, which
stands for many: [1-30] counts from 1 to 30, [001-120] keeps the zeros,
[a-z] takes the letters, [1-100:5] every fifth number, {cats,dogs,birds} each
word in turn; several patterns give every combination, the leftmost changing
slowest. "\[" stands for "[" itself, and a "[" right after "//" opens an IPv6
host. One pattern gives at most 10000 addresses. A bad pattern is a usage
error, named by its column, and nothing is loaded. Quote patterns in the shell.

--render needs Chromium (Debian package chromium; another browser of its kind
can be named in GALVORA_BROWSER); a fresh profile is used for every page and
removed afterwards, and no browser process outlives its page. --header and
--user-agent reach the rendered page's requests too; --cookies does not. The
pictures of a rendered page are requested with the browser's User-Agent,
unless --user-agent names one.

Pictures found on a page are requested with that page as referrer (when the
page was rendered: its final address); addresses
given with --input carry none, nor does a page address that the server answers
with a picture: that picture is downloaded. The blacklist applies to pictures
found on pages. A page that cannot be loaded is reported and the others go on.
A picture's file is named by the last segment of its address's path and the
query after it, a "/" in the query becoming "_". Pictures of one file name
(letter case aside) are saved as "1.jpg", "1 (2).jpg", "1 (3).jpg" ... in the
order listed, so the same command names them alike every time. The later of two
addresses that differ only in letter case is skipped.
Pictures are tried again, pages once. A server that asks with Retry-After for
more than 120 s fails the picture at once, with the wait in its reason; one
that answers 429 gets half as many connections at once for the rest of the run.

Exit status:
 0  every picture is on disk (skipped ones aside)
 1  some pictures or pages failed; each is listed at the end with its reason
 2  usage error or bad input (no address, no page that could be loaded,
    a folder that cannot be created)
 130  interrupted by Ctrl-C (SIGINT); run the same command again to resume
 143  stopped by SIGTERM, as by Ctrl-C
A signal that was ignored when galvora-get started stays ignored.
)";

// An option's text begins in this column (counted from 0), its further lines two further in,
// and no line of --help is longer than HelpWidth: the layout of the GNU tools, which help2man
// reads into the manual page.
constexpr std::size_t HelpColumn = 25;
constexpr std::size_t MoreColumn = 27;
constexpr std::size_t HelpWidth = 79;

// "  -i, --input=FILE" or "      --deep".
std::string OptionHead(const OptionEntry& Entry) {
    // Both beginnings are eight characters long, so the long names line up whether or not there is
    // a short one.
    std::string head = Entry.Short ? std::string("  -") + Entry.Short + ", --" : "      --";
    head += Entry.Name;
    // The brackets show that the value may be left out, as in "--dedupe[=similar]".
    if (Entry.Argument && Entry.OptionalArgument)
        head.append("[=").append(Entry.Argument).append("]");
    else if (Entry.Argument)
        head.append("=").append(Entry.Argument);
    return head;
}

// The option's head and its help, wrapped. A head too long for the column puts the whole text
// below it, every line at one indent: help2man would take a change of indent for a new
// paragraph.
std::string OptionHelp(const OptionEntry& Entry) {
    std::string text = OptionHead(Entry);
    std::size_t column = HelpColumn;
    // The 2 keeps at least two blanks between head and text. "      --user-agent=TEXT" has 23
    // characters and just fits; "      --render-timeout=SECONDS" has 30, so its text begins on the
    // next line.
    if (text.size() + 2 > HelpColumn) {
        text += "\n";
        column = MoreColumn;
        text.append(column, ' ');
    } else {
        text.append(HelpColumn - text.size(), ' ');
    }
    // Counts the columns used on the current line, the indent included, and must be kept in step
    // with what is appended to text.
    std::size_t lineLength = column;
    bool lineEmpty = true;
    const std::string_view help = Entry.Help;
    std::size_t start = 0;
    while (start < help.size()) {
        std::size_t end = help.find(' ', start);
        if (end == std::string_view::npos)
            end = help.size();
        const std::string_view word = help.substr(start, end - start);
        // After the last word this lies past the end of help, which ends the loop.
        start = end + 1;
        // Two blanks in a row give an empty word; passing over it makes them one.
        if (word.empty())
            continue;
        // The 1 is the blank before the word. From column 70 a word of 8 letters ends at 79 and
        // stays, one of 9 moves down. A word on an empty line is put there whatever its length, as
        // a break could not make it fit better.
        if (!lineEmpty && lineLength + 1 + word.size() > HelpWidth) {
            text += "\n";
            text.append(MoreColumn, ' ');
            lineLength = MoreColumn;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            text += ' ';
            ++lineLength;
        }
        text += word;
        lineLength += word.size();
        lineEmpty = false;
    }
    return text + "\n";
}

std::string HelpText() {
    std::string text = HelpHead;
    for (const OptionEntry& entry : Table)
        text += OptionHelp(entry);
    return text + HelpTail;
}

// ---- reading the command line

// The options in getopt's terms: an option with a short name is known by it, the others by
// their place in the table above 255.
struct GetoptTables {
    // The names in these entries point into Table, which lives as long as the program, so copying
    // or moving the tables leaves them valid.
    std::vector<option> Long;
    std::string Short;
};

int CodeOf(std::size_t Index) {
    // A short option's code is its letter, so -i and --input both arrive as 'i'. The others start
    // at 256, beyond the range of a character: --deep, at place 4, becomes 260. No short name may
    // be ':' or '?', which getopt returns for its errors.
    return Table[Index].Short ? Table[Index].Short : 256 + static_cast<int>(Index);
}

GetoptTables MakeGetoptTables() {
    GetoptTables tables;
    tables.Short = ":"; // a missing value is reported as ':', apart from an unknown option
    for (std::size_t i = 0; i < std::size(Table); ++i) {
        const OptionEntry& entry = Table[i];
        // An optional value is known to the long form alone. The short string below marks a value
        // with one ':', which makes it required, so an entry with OptionalArgument should have no
        // short name.
        const int hasArgument = !entry.Argument          ? no_argument
                                : entry.OptionalArgument ? optional_argument
                                                         : required_argument;
        // The null flag pointer makes getopt_long return the code instead of storing it in a
        // variable.
        tables.Long.push_back({entry.Name, hasArgument, nullptr, CodeOf(i)});
        if (entry.Short) {
            // With the table as it is, the string becomes ":i:go:t:j:q", in which a ':' after a
            // letter asks for a value.
            tables.Short += entry.Short;
            if (entry.Argument)
                tables.Short += ':';
        }
    }
    // getopt_long takes no length and stops at an entry of zeros; without it the search would run
    // past the vector.
    tables.Long.push_back({nullptr, 0, nullptr, 0});
    return tables;
}

// Gives null for a code that no entry has. ReadOptions uses this to tell an unknown option from a
// known one used wrongly; 0 is such a code, since letters and numbers from 256 are all above it.
const OptionEntry* EntryOf(int Code) {
    for (std::size_t i = 0; i < std::size(Table); ++i)
        if (CodeOf(i) == Code)
            return &Table[i];
    return nullptr;
}

// "-o (--dir)" or "--blacklist", for the option that getopt reports as Code.
std::string OptionName(int Code) {
    // Falls back to a dash and the character itself when the code is not in the table.
    const OptionEntry* entry = EntryOf(Code);
    std::string name = "-";
    if (!entry)
        return name.append(1, static_cast<char>(Code));
    // Appended piece by piece: g++ 12 warns wrongly about "literal" + std::string here.
    if (!entry->Short)
        return name.append("-").append(entry->Name);
    return name.append(1, entry->Short).append(" (--").append(entry->Name).append(")");
}

// The options, up to the first that asks for something else than a run. An exit status when
// one of them is wrong.
std::optional<int> ReadOptions(int argc, char** argv, Options& Parsed) {
    // Holds the memory getopt_long is given on each round, so it has to live as long as the loop.
    const GetoptTables tables = MakeGetoptTables();
    opterr = 0; // the messages are ours: one line each
    while (Parsed.Then == Options::Action::Run) {
        // GNU getopt moves the addresses it meets behind the options, so options may also follow
        // addresses, and optind ends at the first address. It also takes a shortened long name
        // that fits a single option. optopt and optarg, read below, belong to this call and change
        // with the next.
        const int code = getopt_long(argc, argv, tables.Short.c_str(), tables.Long.data(), nullptr);
        if (code == -1)
            break;
        // Returned instead of '?' because the short string begins with ':'; optopt holds the code
        // of the option whose value is missing.
        if (code == ':')
            return UsageError("option " + OptionName(optopt) + " needs a value");
        const OptionEntry* entry = code == '?' ? nullptr : EntryOf(code);
        // '?' also covers a switch that was given a value, as in "--deep=1". optopt then holds
        // that option's code, whereas for an unknown option it is 0 or a letter the table does not
        // have. This test must come before the one for unknown options, which would catch both.
        if (!entry && EntryOf(optopt))
            return UsageError("option " + OptionName(optopt) + " takes no value");
        if (!entry) {
            // An unknown long option is the element just passed over.
            if (optopt == 0 && optind > 0 && optind <= argc)
                return UsageError("unknown option '" + std::string(argv[optind - 1]) + "'");
            // An unknown short option is named by its letter, as it may stand in a group: "-qx" is
            // reported as '-x', not as the whole element.
            return UsageError("unknown option '-" + std::string(1, static_cast<char>(optopt)) +
                              "'");
        }
        // optarg is null for a switch and for a bare --dedupe. The first value refused ends the
        // reading, so later mistakes are not reported in the same run.
        if (const Result<void> taken = entry->Handle(Parsed, optarg); !taken.Ok())
            return UsageError(taken.FailReason);
    }
    return std::nullopt;
}

// The page addresses after the options, each pattern expanded. An exit status when a pattern
// is bad or too big: before anything is loaded.
std::optional<int> TakeAddresses(int argc, char** argv, Options& Parsed) {
    // Relies on ReadOptions having read to the end: before that, optind does not yet mark the
    // first address, nor is Globs settled.
    for (int i = optind; i < argc; ++i) {
        Result<std::vector<std::string>> addresses =
            ExpandAddressPattern(argv[i], DefaultPatternLimit, Parsed.Globs);
        if (!addresses.Value)
            return UsageError(
                std::string("'").append(argv[i]).append("': ").append(addresses.FailReason));
        // Appended in the order of the command line and of each pattern, which is the order the
        // pages are walked in.
        for (std::string& address : *addresses.Value)
            Parsed.Pages.push_back(std::move(address));
    }
    return std::nullopt;
}

// --help and --version: what they print, and how the program ends.
int ShowAndExit(Options::Action What) {
    if (What == Options::Action::Help)
        std::fputs(HelpText().c_str(), stdout);
    else
        std::printf("%s (Galvora) %s\n", Program, GALVORA_VERSION);
    // Standard output is buffered, so a failed write may show only when it is flushed; the program
    // then ends with ExitBadInput instead of reporting success.
    return std::fflush(stdout) == 0 ? ExitAllOnDisk : ExitBadInput;
}

} // namespace

// Returns the status so that a caller can print and leave in one statement. The functions that
// yield an optional status use it this way, where an empty result means that the run goes on.
int BadInput(const std::string& What) {
    std::fprintf(stderr, "%s: %s\n", Program, What.c_str());
    return ExitBadInput;
}

int UsageError(const std::string& What) {
    return BadInput(What + " (see --help)");
}

std::optional<int> ParseOptions(int argc, char** argv, Options& Parsed) {
    // A status returned here or below means that the message has been printed already; the caller
    // has only to end with it.
    if (const std::optional<int> status = ReadOptions(argc, argv, Parsed))
        return status;
    // Comes before the addresses are looked at, so --help works without one, and next to a bad
    // pattern too.
    if (Parsed.Then != Options::Action::Run)
        return ShowAndExit(Parsed.Then);
    if (const std::optional<int> status = TakeAddresses(argc, argv, Parsed))
        return status;
    // --input alone is enough. The list is not opened here, so one that turns out to hold no
    // address passes this check.
    if (Parsed.Pages.empty() && !Parsed.Input)
        return UsageError("no address given");
    return std::nullopt;
}
