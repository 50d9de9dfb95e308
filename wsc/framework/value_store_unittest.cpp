#include "framework/value_store.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace ksn::store {
namespace {

enum class brand : std::int32_t { invalid = 0, first = 1, second = 2 };

TEST(ValueStoreTest, ReadsWhatWasWrittenAndAbsentKeysAsZero) {
    EXPECT_EQ(read<brand>("test::brand"), brand::invalid);
    EXPECT_EQ(read<const wchar_t*>("test::folder"), nullptr);
    EXPECT_FALSE(find<int>("test::number").has_value());

    write("test::brand", brand::second);
    EXPECT_EQ(read<brand>("test::brand"), brand::second);
    write("test::brand", brand::first);
    EXPECT_EQ(read<brand>("test::brand"), brand::first) << "a write replaces";

    std::wstring text = L"C:\\ProgramData\\Orvik";
    const wchar_t* copy = write_text("test::folder", text);
    text.assign(text.size(), L'x');
    EXPECT_STREQ(read<const wchar_t*>("test::folder"), L"C:\\ProgramData\\Orvik");
    EXPECT_EQ(read<const wchar_t*>("test::folder"), copy);
}

TEST(ValueStoreTest, KeyWrittenWithAnotherTypeGivesBadCast) {
    write("test::typed", 5);
    EXPECT_THROW(read<brand>("test::typed"), std::bad_cast);
    EXPECT_THROW(read<unsigned>("test::typed"), std::bad_cast);
    EXPECT_EQ(read<int>("test::typed"), 5);
}

TEST(ValueStoreTest, AnchoredInTheWindowClassOfTheMainModule) {
    write("test::anchored", 1);
    WNDCLASSEXW found{};
    found.cbSize = sizeof(found);
    ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"{2F6E1B84-9D0A-4C37-8E51-7A3D6C9B0E12}", &found))
        << "GetClassInfoExW failed: " << GetLastError();
    EXPECT_NE(found.lpfnWndProc, nullptr);
}

// Two modules of the process (each with its own copy of the store code) and this executable create the
// store at the same moment: all three must end with the one store.
TEST(ValueStoreTest, ModulesCreatingTheStoreAtOnceEndWithOneStore) {
    using write_function = void(__cdecl*)(const char*, std::int32_t);
    using read_function = std::int32_t(__cdecl*)(const char*);
    struct peer {
        HMODULE module;
        write_function write;
        read_function read;
    };
    std::vector<peer> peers;
    for (const wchar_t* name : {L"store_peer_a.dll", L"store_peer_b.dll"}) {
        HMODULE module = LoadLibraryW(name);
        ASSERT_NE(module, nullptr) << "LoadLibraryW failed: " << GetLastError();
        peers.push_back({module,
                         reinterpret_cast<write_function>(
                             reinterpret_cast<void*>(GetProcAddress(module, "store_peer_write"))),
                         reinterpret_cast<read_function>(
                             reinterpret_cast<void*>(GetProcAddress(module, "store_peer_read")))});
        ASSERT_TRUE(peers.back().write && peers.back().read);
    }

    HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::thread> racers;
    racers.emplace_back([&] {
        WaitForSingleObject(start, INFINITE);
        peers[0].write("race::a", 1);
    });
    racers.emplace_back([&] {
        WaitForSingleObject(start, INFINITE);
        peers[1].write("race::b", 2);
    });
    racers.emplace_back([&] {
        WaitForSingleObject(start, INFINITE);
        write("race::exe", 3);
    });
    Sleep(100);
    SetEvent(start);
    for (auto& racer : racers)
        racer.join();
    CloseHandle(start);

    for (const auto& p : peers) {
        EXPECT_EQ(p.read("race::a"), 1);
        EXPECT_EQ(p.read("race::b"), 2);
        EXPECT_EQ(p.read("race::exe"), 3);
    }
    EXPECT_EQ(read<std::int32_t>("race::a"), 1);
    EXPECT_EQ(read<std::int32_t>("race::b"), 2);

    // What a module wrote stays readable after it is gone.
    FreeLibrary(peers[0].module);
    EXPECT_EQ(peers[1].read("race::a"), 1);
    FreeLibrary(peers[1].module);
    EXPECT_EQ(read<std::int32_t>("race::b"), 2);
}

}  // namespace
}  // namespace ksn::store
