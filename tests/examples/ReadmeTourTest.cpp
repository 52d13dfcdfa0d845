// The README's tour is code that compiles: each of its C++ blocks is marked
// "<!-- tour: NAME -->" and must equal the region "// tour: NAME" ...
// "// tour: end" of examples/Tour.cpp, which the build compiles like every
// example. A block marked "<!-- tour-pending: NAME -->" stands for an
// interface not yet in the library and is not compared.
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The whole trimmed line must equal this text for the tour section to open, so a heading with
// anything added to it leaves parseReadme outside the tour.
const std::string tourHeading = "## Five-minute tour";

// One marked block as parseReadme stores it. The text holds the lines between the fences
// untrimmed, so compareTour also sees differences in indentation and trailing blanks.
struct Block {
    std::string name;
    bool pending = false;
    std::size_t line = 0;   // of the opening fence, from 1
    std::vector<std::string> text;
};

struct Readme {
    std::vector<Block> blocks;
    std::vector<std::string> faults;
};

// Splits at "\n" alone, so a "\r" stays at the end of its line. A final line break adds no empty
// line: "a\n" and "a" both give one line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A file that cannot be opened yields an empty text, not an error. The heading check in the first
// test then stops on an unreadable README.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string trimmed(const std::string& line) {
    const auto first = line.find_first_not_of(" \t");
    const auto last = line.find_last_not_of(" \t\r");
    // A line of nothing but spaces and tabs has no first character, and substr would throw on
    // npos, hence the check.
    return first == std::string::npos ? "" : line.substr(first, last - first + 1);
}

// compare cuts its range at the end of the text, so a text shorter than the prefix is unequal and
// needs no length check.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The name of a "<!-- tour: NAME -->" or "<!-- tour-pending: NAME ... -->"
// marker, or empty.
std::string markerName(const std::string& line, bool& pending) {
    const std::string text = trimmed(line);
    for (const std::string prefix : {"<!-- tour: ", "<!-- tour-pending: "}) {
        // The size test demands at least one character between the prefix and "-->". "<!-- tour:
        // -->" has 14 characters, just 11 + 3, and is refused. It also keeps size() - 3 from
        // wrapping below zero.
        if (startsWith(text, prefix) && text.size() > prefix.size() + 3 &&
            text.compare(text.size() - 3, 3, "-->") == 0) {
            pending = prefix == "<!-- tour-pending: ";
            const std::string rest = text.substr(prefix.size());
            // The name ends at the first space, so a remark may follow it: "later (soon) -->"
            // gives "later".
            return rest.substr(0, rest.find(' '));
        }
    }
    return "";
}

// The marked blocks of the whole text, and every C++ block of the tour
// section without a marker.
Readme parseReadme(const std::string& markdown) {
    Readme readme;
    const std::vector<std::string> lines = linesOf(markdown);
    bool inTour = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string text = trimmed(lines[i]);
        // A "### " heading does not match, as its third character is no space, so subsections stay
        // inside the tour. Headings of this level end it or open it.
        if (startsWith(text, "## ")) {
            inTour = text == tourHeading;
            continue;
        }
        bool pending = false;
        const std::string name = markerName(lines[i], pending);
        // A bare ``` does not count as an opening, because that is also how a block closes.
        const bool fence = startsWith(text, "```") && text.size() > 3;
        if (name.empty() && !(fence && inTour && startsWith(text, "```cpp"))) {
            if (fence) {   // another language's block, or one outside the tour: skip it
                // Lines of a skipped block must not be read as headings or markers of the README
                // itself. The loop leaves i on the closing fence and the outer loop steps past it.
                while (++i < lines.size() && trimmed(lines[i]) != "```") {
                }
            }
            continue;
        }
        if (name.empty()) {
            readme.faults.push_back("line " + std::to_string(i + 1) + ": a C++ block of the tour without a marker");
            continue;
        }
        // The fence must be on the very next line; even a blank line between the two is reported.
        // The size check covers a marker on the last line.
        if (i + 1 >= lines.size() || !startsWith(trimmed(lines[i + 1]), "```cpp")) {
            readme.faults.push_back("line " + std::to_string(i + 1) + ": marker \"" + name +
                                    "\" not followed by a ```cpp block");
            continue;
        }
        Block block{name, pending, i + 2, {}};
        for (i += 2; i < lines.size() && trimmed(lines[i]) != "```"; ++i) {
            block.text.push_back(lines[i]);
        }
        readme.blocks.push_back(block);
    }
    return readme;
}

// The regions of a source file, each without the indentation of its marker.
std::map<std::string, std::vector<std::string>> parseRegions(const std::string& source,
                                                              std::vector<std::string>& faults) {
    std::map<std::string, std::vector<std::string>> regions;
    const std::vector<std::string> lines = linesOf(source);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string text = trimmed(lines[i]);
        // The end marker begins with the same prefix and must not open a region called "end".
        if (!startsWith(text, "// tour: ") || text == "// tour: end") {
            continue;
        }
        // 9 is the length of "// tour: ".
        const std::string name = text.substr(9);
        const std::string indent = lines[i].substr(0, lines[i].find_first_not_of(" \t"));
        if (regions.count(name) != 0) {
            faults.push_back("region \"" + name + "\" twice");
        }
        // For a name seen before, this is the vector already filled, so the second region's lines
        // are appended to the first's.
        std::vector<std::string>& region = regions[name];
        for (++i; i < lines.size() && trimmed(lines[i]) != "// tour: end"; ++i) {
            // Blank lines come before the indentation check, since they often carry no
            // indentation. They are stored empty, whatever blanks they held.
            if (trimmed(lines[i]).empty()) {
                region.emplace_back();
            } else if (startsWith(lines[i], indent)) {
                // Just the marker's indentation goes, so deeper nesting survives: under a marker
                // indented by 4, a line indented by 8 keeps 4.
                region.push_back(lines[i].substr(indent.size()));
            } else {
                faults.push_back("region \"" + name + "\": line " + std::to_string(i + 1) +
                                 " is indented less than its marker");
                // The line is kept as it is, so that the lines after it keep their position for
                // the comparison.
                region.push_back(lines[i]);
            }
        }
        // On a proper end, i rests on the end marker; reaching the size means that the source ran
        // out first.
        if (i == lines.size()) {
            faults.push_back("region \"" + name + "\" has no \"// tour: end\"");
        }
    }
    return regions;
}

// Every way the README and the source disagree; empty when they agree.
std::vector<std::string> compareTour(const std::string& markdown, const std::string& source) {
    Readme readme = parseReadme(markdown);
    std::vector<std::string> faults = readme.faults;
    const auto regions = parseRegions(source, faults);
    std::vector<std::string> shown;
    for (const Block& block : readme.blocks) {
        const std::string where = "README line " + std::to_string(block.line) + ", block \"" + block.name + "\"";
        if (std::find(shown.begin(), shown.end(), block.name) != shown.end()) {
            faults.push_back(where + ": a second block of that name");
        }
        // Pending names are recorded too. Otherwise a pending block whose region exists would be
        // reported a second time below, as a region in no block.
        shown.push_back(block.name);
        const auto region = regions.find(block.name);
        if (block.pending) {
            if (region != regions.end()) {
                faults.push_back(where + ": pending, but the source has it: mark it \"tour:\"");
            }
            continue;
        }
        if (region == regions.end()) {
            faults.push_back(where + ": no region of that name in the source");
            continue;
        }
        const std::vector<std::string>& code = region->second;
        for (std::size_t i = 0; i < std::max(code.size(), block.text.size()); ++i) {
            const std::string readmeLine = i < block.text.size() ? block.text[i] : "(end of block)";
            const std::string sourceLine = i < code.size() ? code[i] : "(end of region)";
            if (readmeLine != sourceLine) {
                faults.push_back(where + ", its line " + std::to_string(i + 1) + ":\n  README: " + readmeLine +
                                 "\n  source: " + sourceLine);
                // One added line shifts all that follow, so the first difference is enough for a
                // block.
                break;
            }
        }
    }
    // The other direction: code marked in the source that the README does not show.
    for (const auto& [name, code] : regions) {
        if (std::find(shown.begin(), shown.end(), name) == shown.end()) {
            faults.push_back("region \"" + name + "\" of the source is in no README block");
        }
    }
    return faults;
}

std::string joined(const std::vector<std::string>& faults) {
    std::string text;
    for (const std::string& fault : faults) {
        text += fault + "\n";
    }
    return text;
}

TEST(ReadmeTour, EveryBlockOfTheTourIsTheCodeOfTheTourExample) {
    const std::string markdown = readFile(README_PATH);
    const std::string source = readFile(TOUR_PATH);
    // Without this heading, parseReadme would never be in the tour and unmarked C++ blocks would
    // pass unnoticed.
    ASSERT_NE(markdown.find("\n" + tourHeading + "\n"), std::string::npos) << "no \"" << tourHeading << "\" in README";
    const Readme readme = parseReadme(markdown);
    // If all blocks were pending and the source had no regions, compareTour would have nothing to
    // report. One block must really be compared.
    EXPECT_GE(std::count_if(readme.blocks.begin(), readme.blocks.end(), [](const Block& b) { return !b.pending; }),
              1);
    const std::vector<std::string> faults = compareTour(markdown, source);
    EXPECT_TRUE(faults.empty()) << joined(faults);
}

// The checker itself, on small texts: each fault it must catch.
TEST(ReadmeTour, TheCheckFindsEachWayTheTwoDrift) {
    // One region stands at the margin and one is indented with a blank line inside, so the
    // matching cases also exercise the removal of indentation.
    const std::string source = "#include <a>\n// tour: top\nint x;\n// tour: end\n"
                               "void f() {\n    // tour: body\n    call(1);\n\n    call(2);\n    // tour: end\n}\n";
    const std::string top = "<!-- tour: top -->\n```cpp\nint x;\n```\n";
    const std::string body = "<!-- tour: body -->\n```cpp\ncall(1);\n\ncall(2);\n```\n";
    struct Case {
        const char* what;
        std::string markdown;
        std::string source;
        const char* fault;   // a part of the expected report; null: none
    };
    // The changed line is made by cutting the body at its first "2" and adding "3);", which turns
    // the third line, call(2);, into call(3);.
    const Case cases[] = {
        {"the same code", "# T\n" + tourHeading + "\n" + top + "text\n" + body, source, nullptr},
        {"a block outside the tour section", "# T\n" + top + tourHeading + "\n" + body, source, nullptr},
        {"a line changed", "## Five-minute tour\n" + top + body.substr(0, body.find("2")) + "3);\n```\n", source,
         "its line 3"},
        {"a line more in the README", "## Five-minute tour\n" + top + "<!-- tour: body -->\n```cpp\ncall(1);\n\n"
                                      "call(2);\ncall(3);\n```\n", source, "(end of region)"},
        {"a region in no block", "## Five-minute tour\n" + top, source, "region \"body\" of the source"},
        {"a block with no region", "## Five-minute tour\n" + top + body + "<!-- tour: gone -->\n```cpp\nx;\n```\n",
         source, "no region of that name"},
        {"an unmarked block in the tour", "## Five-minute tour\n" + top + body + "```cpp\nloose();\n```\n", source,
         "without a marker"},
        {"a marker without a block", "## Five-minute tour\n" + top + body + "<!-- tour: body2 -->\ntext\n", source,
         "not followed by a ```cpp block"},
        {"a pending block", "## Five-minute tour\n" + top + body + "<!-- tour-pending: later (soon) -->\n```cpp\n"
                            "later();\n```\n", source, nullptr},
        {"a pending block the source already has", "## Five-minute tour\n" + top +
                                                   "<!-- tour-pending: body -->\n```cpp\ncall(1);\n```\n",
         source, "mark it \"tour:\""},
        {"a region left open", "## Five-minute tour\n" + top, "// tour: top\nint x;\n", "has no \"// tour: end\""},
        {"a region line outdented", "## Five-minute tour\n" + body, "  // tour: body\ncall(1);\n  // tour: end\n",
         "indented less than its marker"},
    };
    for (const Case& c : cases) {
        const std::string report = joined(compareTour(c.markdown, c.source));
        if (c.fault == nullptr) {
            EXPECT_EQ(report, "") << c.what;
        } else {
            // Further faults may stand in the report: a case that leaves out a block also gets the
            // message about its region.
            EXPECT_NE(report.find(c.fault), std::string::npos) << c.what << ": " << report;
        }
    }
}

}  // namespace
