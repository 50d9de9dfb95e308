#include "wql_query.h"

#include <gtest/gtest.h>

#include <vector>

namespace seccenter {
namespace {

// Converts character by character for failure messages, which suits the ASCII queries used here.
std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

TEST(WqlQueryTest, ReadsTheFormsClientsSend) {
    const struct {
        const wchar_t* text;
        std::vector<std::wstring> listed;  // the property list; empty for "*"
        const wchar_t* class_name;
        const wchar_t* property;  // null: no condition
        const wchar_t* value;
        bool quoted;
    } cases[] = {
        {L"SELECT * FROM AntiVirusProduct", {}, L"AntiVirusProduct", nullptr, nullptr, false},
        {L"  select  *  from  FirewallProduct  ", {}, L"FirewallProduct", nullptr, nullptr, false},
        {L"SELECT * FROM AntiVirusProduct WHERE displayName = 'Orvik Antivirus'",
         {},
         L"AntiVirusProduct",
         L"displayName",
         L"Orvik Antivirus",
         true},
        {L"SELECT * FROM AntiVirusProduct WHERE displayName=\"a \\\"b\\\"\"",
         {},
         L"AntiVirusProduct",
         L"displayName",
         L"a \"b\"",
         true},
        {L"SELECT * FROM AntiVirusProduct where productState = 266240",
         {},
         L"AntiVirusProduct",
         L"productState",
         L"266240",
         false},
        {L"SELECT * FROM AntiVirusProduct WHERE productUptoDate = true",
         {},
         L"AntiVirusProduct",
         L"productUptoDate",
         L"TRUE",
         false},
        // Property lists, as monitoring scripts write them.
        {L"SELECT displayName, productState FROM AntiVirusProduct",
         {L"displayName", L"productState"},
         L"AntiVirusProduct",
         nullptr,
         nullptr,
         false},
        {L"select displayName FROM AntiSpywareProduct WHERE productState = 397568",
         {L"displayName"},
         L"AntiSpywareProduct",
         L"productState",
         L"397568",
         false},
        {L"SELECT a,b , c FROM X", {L"a", L"b", L"c"}, L"X", nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        const auto query = parse_wql(c.text);
        ASSERT_TRUE(query) << narrow(c.text);
        EXPECT_EQ(query->properties, c.listed) << narrow(c.text);
        EXPECT_EQ(query->class_name, c.class_name) << narrow(c.text);
        ASSERT_EQ(query->where.has_value(), c.property != nullptr) << narrow(c.text);
        if (c.property) {
            EXPECT_EQ(query->where->property, c.property) << narrow(c.text);
            EXPECT_EQ(query->where->value, c.value) << narrow(c.text);
            EXPECT_EQ(query->where->quoted, c.quoted) << narrow(c.text);
        }
    }
}

TEST(WqlQueryTest, RefusesOtherForms) {
    for (const wchar_t* text :
         {L"", L"SELECT", L"SELECT * FROM", L"SELECT FROM AntiVirusProduct", L"SELECT a, FROM X",
          L"SELECT a b FROM X", L"SELECT *, a FROM X", L"SELECT * FROMAntiVirusProduct",
          L"SELECT * FROM AntiVirusProduct WHERE", L"SELECT * FROM AntiVirusProduct WHERE displayName",
          L"SELECT * FROM AntiVirusProduct WHERE displayName = ",
          L"SELECT * FROM AntiVirusProduct WHERE displayName = 'open",
          L"SELECT * FROM AntiVirusProduct WHERE displayName = Orvik",
          L"SELECT * FROM AntiVirusProduct WHERE a = 1 AND b = 2", L"SELECT * FROM AntiVirusProduct trailing",
          L"ASSOCIATORS OF {AntiVirusProduct}"})
        EXPECT_FALSE(parse_wql(text)) << narrow(text);
}

TEST(WqlQueryTest, ComparesAsWqlDoes) {
    // The query passed in has to parse, because the result is dereferenced unchecked; a query
    // without WHERE would make value() throw.
    const auto condition = [](const wchar_t* text) { return parse_wql(text)->where.value(); };
    // These are the stored forms satisfies expects: text, decimal digits, and -1 or 0 for a
    // boolean.
    const std::wstring name = L"Orvik Antivirus", state = L"266240", yes = L"-1", no = L"0";
    EXPECT_TRUE(satisfies(condition(L"SELECT * FROM A WHERE p = 'orvik ANTIVIRUS'"), &name, false));
    // A prefix is not a match: the lengths already differ.
    EXPECT_FALSE(satisfies(condition(L"SELECT * FROM A WHERE p = 'Orvik'"), &name, false));
    // The leading zero is trimmed before the digits are compared.
    EXPECT_TRUE(satisfies(condition(L"SELECT * FROM A WHERE p = 0266240"), &state, false));
    EXPECT_FALSE(satisfies(condition(L"SELECT * FROM A WHERE p = 262144"), &state, false));
    EXPECT_TRUE(satisfies(condition(L"SELECT * FROM A WHERE p = TRUE"), &yes, true));
    EXPECT_FALSE(satisfies(condition(L"SELECT * FROM A WHERE p = TRUE"), &no, true));
    EXPECT_TRUE(satisfies(condition(L"SELECT * FROM A WHERE p = FALSE"), &no, true));
    EXPECT_FALSE(satisfies(condition(L"SELECT * FROM A WHERE p = 'x'"), nullptr, false))
        << "null equals nothing";
}

}  // namespace
}  // namespace seccenter
