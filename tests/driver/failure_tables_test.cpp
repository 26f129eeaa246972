// README.md's failure tables against the message templates of the code, both ways: every template
// of a pipeline's list is named in its command's table, and every message a table names is a
// template of some layer's list. A table names a message in backticks in its first column:
// "{...}" stands for any value, a trailing "..." for any rest, and a message named without its
// ": {value}" end (`symbolic links are forbidden`) stands for the whole of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apply/apply_messages.h"
#include "bzip2/bzip2_messages.h"
#include "codec/codec_messages.h"
#include "common/common_messages.h"
#include "create/create_messages.h"
#include "manifest/manifest_messages.h"
#include "tree/tree_messages.h"

namespace pelk {
namespace {

// Any value of a message, in a template ("{}") and in a table ("{path}") alike.
constexpr char VALUE = '\x01';

std::vector<std::string> readme_lines() {
    std::ifstream file(std::string(PELK_TEST_DATA) + "/../README.md", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// The messages that the first column of the table after the paragraph holding `introduction`
// names, in order; empty when there is no such table.
std::vector<std::string> table_messages(const std::vector<std::string>& lines, std::string_view introduction) {
    auto line = std::find_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(introduction) != std::string::npos; });
    line = std::find_if(line, lines.end(), [](const std::string& l) { return l.starts_with("| message |"); });
    if (line == lines.end()) return {};
    std::vector<std::string> messages;
    for (line += 2; line != lines.end() && line->starts_with("| "); ++line) {
        const std::string_view first_column = std::string_view(*line).substr(2, line->find(" | ", 2) - 2);
        for (std::size_t open = first_column.find('`'); open != std::string_view::npos;) {
            const std::size_t close = first_column.find('`', open + 1);
            messages.emplace_back(first_column.substr(open + 1, close - open - 1));
            open = first_column.find('`', close + 1);
        }
    }
    return messages;
}

// A message named in a table, with its values as VALUE and without the "..." of an open end.
struct Named {
    std::string text;
    bool open_end = false;
};

Named named(std::string message) {
    Named out;
    if (message.ends_with("...")) {
        out.open_end = true;
        message.resize(message.size() - 3);
        while (!message.empty() && message.back() == ' ') message.pop_back();
    }
    for (std::size_t at = message.find('{'); at != std::string::npos; at = message.find('{', at + 1))
        message.replace(at, message.find('}', at) - at + 1, 1, VALUE);
    out.text = std::move(message);
    return out;
}

std::string with_values(std::string_view pattern) {
    std::string text(pattern);
    for (std::size_t at = text.find("{}"); at != std::string::npos; at = text.find("{}", at))
        text.replace(at, 2, 1, VALUE);
    return text;
}

bool names(const Named& message, std::string_view pattern) {
    const std::string text = with_values(pattern);
    if (text == message.text) return true;
    if (!text.starts_with(message.text)) return false;
    return message.open_end || text[message.text.size()] == ':' || text[message.text.size()] == ' ';
}

std::vector<std::string_view> every_template() {
    std::vector<std::string_view> all;
    using List = std::span<const std::string_view>;
    for (const List list : {List(common_messages::ALL), List(tree_messages::ALL), List(bzip2_messages::ALL),
                            List(codec_messages::ALL), List(manifest_messages::ALL), List(apply_messages::ALL),
                            List(create_messages::ALL)})
        all.insert(all.end(), list.begin(), list.end());
    return all;
}

const struct Table {
    std::string_view command;
    std::string_view introduction;
    std::span<const std::string_view> own;
} TABLES[] = {
    {"apply", "What an updater does with each `apply` failure", apply_messages::ALL},
    {"create", "What a release pipeline does with each `create` failure", create_messages::ALL},
};

TEST(FailureTables, NameEveryTemplateOfTheirPipeline) {
    const std::vector<std::string> lines = readme_lines();
    ASSERT_FALSE(lines.empty());
    for (const Table& table : TABLES) {
        SCOPED_TRACE(table.command);
        const std::vector<std::string> messages = table_messages(lines, table.introduction);
        ASSERT_FALSE(messages.empty());
        for (const std::string_view pattern : table.own) {
            const bool named_there =
                std::ranges::any_of(messages, [&](const std::string& m) { return names(named(m), pattern); });
            EXPECT_TRUE(named_there) << "not in the table: " << pattern;
        }
    }
}

TEST(FailureTables, NameOnlyMessagesThatSomeLayerWords) {
    const std::vector<std::string> lines = readme_lines();
    const std::vector<std::string_view> templates = every_template();
    for (const Table& table : TABLES) {
        SCOPED_TRACE(table.command);
        for (const std::string& message : table_messages(lines, table.introduction)) {
            const bool worded =
                std::ranges::any_of(templates, [&](std::string_view t) { return names(named(message), t); });
            EXPECT_TRUE(worded) << "no template words it: " << message;
        }
    }
}

// A text written once: no template stands in two lists, nor twice in one.
TEST(FailureTables, EveryTemplateIsWrittenOnce) {
    std::set<std::string_view> seen;
    for (const std::string_view pattern : every_template()) EXPECT_TRUE(seen.insert(pattern).second) << pattern;
}

}  // namespace
}  // namespace pelk
