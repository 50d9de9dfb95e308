// The installation state against the real registry and real files. Built once per brand
// (WSC_TEST_BRAND 1: Orvik, 2: Zel); the brand is stored in the value store as another module would.
// The prefix is a 32-bit Wine one, where the default and the 64-bit registry views are one registry.
#include "setupkit/setup_state.h"

#include "branding/brand_store.h"
#include "framework/log.h"
#include "support/log_file.h"
#include "support/process.h"
#include "ksn/sysutil/scoped_handle.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <regex>
#include <stdexcept>

namespace ksn::setupkit {
namespace {

// The brand is fixed when the test is built, so each binary checks one brand. Tests that write the
// Orvik locations compare against this constant and expect the search to fail for the other brand.
constexpr auto test_brand = static_cast<branding::Brand>(WSC_TEST_BRAND);
constexpr const wchar_t* brand_subkey = L"SOFTWARE\\SetupkitTest\\Installation";

// A null `name` writes the default value of the key, and `view` adds a registry view flag to the
// access rights. The key and its missing parents are created. A failed ASSERT leaves only this
// helper; the calling test goes on.
void set_string(const wchar_t* subkey, const wchar_t* name, const std::wstring& value, REGSAM view = 0) {
    sysutil::unique_hkey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, subkey, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr,
                              key.put(), nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminating null: "C:\First\Data" has 13 characters,
    // so (13 + 1) * 2 = 28.
    ASSERT_EQ(RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

// Opens the root once per view and deletes through that handle, so keys written through either
// view go. The result of the deletion is not looked at, because the tree is often not there, as on
// the first call from SetUp.
void delete_tree(HKEY root, const wchar_t* subkey) {
    for (const REGSAM view : {REGSAM{0}, REGSAM{KEY_WOW64_64KEY}}) {
        sysutil::unique_hkey key;
        if (RegOpenKeyExW(root, nullptr, 0, KEY_ALL_ACCESS | view, key.put()) == ERROR_SUCCESS)
            RegDeleteTreeW(key.get(), subkey);
    }
}

// The command line starts with the program's own name, as a Windows program expects, and the
// arguments follow. Returns the printed text, which the journal checks below compare.
std::string setupctl(const std::wstring& arguments) {
    return wsc_test::run_process(L"C:\\windows\\system32\\setupctl.exe", L"setupctl " + arguments).output;
}

// Gives each test a stored brand, a registry without the keys the tests write and a temporary
// folder. The tests then build the installation they need with install, folder and write_file
// before they call State.
class StateTest : public testing::Test {
protected:
    // The brand has to be stored before a test makes its first State, whose constructor resolves
    // it.
    void SetUp() override {
        branding::BrandInfo info = branding::MakeBrandInfo(test_brand);
        info.Product = branding::Product::Antivirus;
        // Replaces the brand's registry location with the tests' own key, so that install and
        // TearDown touch nothing else of the brand.
        info.Subkey = brand_subkey;
        branding::StoreBrandInfo(info,
                                 branding::BrandingPlsNameToString(branding::BrandingPlsName::setupkit));
        // Keys left by a run that stopped before its own TearDown would be found as an
        // installation, so they are removed first.
        TearDown();
    }
    // Both trees must go: the tests' own brand key and the Orvik locations. Either one could
    // satisfy find_installation in the next test.
    void TearDown() override {
        delete_tree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\SetupkitTest");
        delete_tree(HKEY_LOCAL_MACHINE, L"Software\\Tolan Software");
    }

    // An existing folder is no error, so a test may ask for the same name again, as the
    // quoted-folder test does in each turn of its loop.
    std::wstring folder(const std::wstring& name) {
        const std::filesystem::path path = temp_.path() / name;
        std::filesystem::create_directories(path);
        return path.wstring();
    }
    // Binary mode keeps "\r\n" as given; text mode would write it as "\r\r\n". Missing parent
    // folders are made, and an existing file is replaced. The stream is a temporary, so the file
    // is closed before the caller goes on to init.
    void write_file(const std::wstring& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(std::filesystem::path(path), std::ios::binary) << text;
    }
    // An installation at the brand's own location with the given folders.
    void install(const std::wstring& program, const std::wstring& data, const wchar_t* setup = nullptr) {
        set_string(brand_subkey, L"ProgramFolder", program);
        set_string(brand_subkey, L"DataFolder", data);
        // Without `setup` the value is left as it is, not removed: a SetupFolder from an earlier
        // install in the same test stays.
        if (setup)
            set_string(brand_subkey, L"SetupFolder", setup);
    }

    // gtest makes a new fixture object for each test, so this folder is not shared between tests.
    wsc_test::temp_folder temp_{L"setup_state_test"};
};

// The brand's own key stays empty, so the search has to go on to the Orvik locations. The other
// brand sees the same keys and must not accept them.
TEST_F(StateTest, LegacyLocationsOfTheFirstBrandOnly) {
    // Only under the third location, written through the 64-bit view.
    set_string(L"Software\\Tolan Software\\Orvik\\5.0", L"ProgramFolder", L"C:\\Legacy\\Program",
               KEY_WOW64_64KEY);
    set_string(L"Software\\Tolan Software\\Orvik\\5.0", L"DataFolder", L"C:\\Legacy\\Data", KEY_WOW64_64KEY);
    State state;
    const bool found = state.find_installation();
    if (test_brand == branding::Brand::Orvik) {
        ASSERT_TRUE(found);
        EXPECT_EQ(state.program_folder, L"C:\\Legacy\\Program");
        EXPECT_EQ(state.data_folder, L"C:\\Legacy\\Data");
        // No SetupFolder was written, so the folder is derived from the program folder by adding
        // "\setup".
        EXPECT_EQ(state.setup_folder, L"C:\\Legacy\\Program\\setup");
    } else {
        EXPECT_FALSE(found);
    }

    // The fourth location names its values differently: the data folder is the key's default value.
    TearDown();
    // The 5.0 key has just been removed, so a match can only come from this one.
    set_string(L"Software\\Tolan Software\\Orvik\\4.0", L"Orvik4ProgramFolder", L"C:\\Four\\Program");
    // The null name makes this the default value of the key.
    set_string(L"Software\\Tolan Software\\Orvik\\4.0", nullptr, L"C:\\Four\\Data");
    set_string(L"Software\\Tolan Software\\Orvik\\4.0", L"LumetProgramFolder", L"C:\\Four\\Lumet");
    State fourth;
    EXPECT_EQ(fourth.find_installation(), test_brand == branding::Brand::Orvik);
    if (test_brand == branding::Brand::Orvik) {
        EXPECT_EQ(fourth.program_folder, L"C:\\Four\\Program");
        EXPECT_EQ(fourth.data_folder, L"C:\\Four\\Data");
        EXPECT_EQ(fourth.lumet_program_folder, L"C:\\Four\\Lumet");
    }
}

// The second location is complete from the start, while the brand's own is filled in two steps.
// The result must change only when the brand's location has both folders.
TEST_F(StateTest, TheBrandsLocationComesFirstAndNeedsBothFolders) {
    set_string(L"Software\\Tolan Software\\Orvik", L"ProgramFolder", L"C:\\Second\\Program");
    set_string(L"Software\\Tolan Software\\Orvik", L"DataFolder", L"C:\\Second\\Data");
    set_string(brand_subkey, L"ProgramFolder", L"C:\\First\\Program");
    {
        // Without its data folder the brand's location does not count.
        State state;
        EXPECT_EQ(state.find_installation(), test_brand == branding::Brand::Orvik);
        if (test_brand == branding::Brand::Orvik) {
            // The data folder of the second location shows that the search moved on from the
            // half-filled key.
            EXPECT_EQ(state.data_folder, L"C:\\Second\\Data");
        }
    }
    set_string(brand_subkey, L"DataFolder", L"C:\\First\\Data");
    set_string(brand_subkey, L"SetupFolder", L"C:\\First\\Setup");
    // The second location is still complete, so these values prove the order of the search.
    State state;
    ASSERT_TRUE(state.find_installation());
    EXPECT_EQ(state.program_folder, L"C:\\First\\Program");
    EXPECT_EQ(state.data_folder, L"C:\\First\\Data");
    EXPECT_EQ(state.setup_folder, L"C:\\First\\Setup");
    // A missing LumetProgramFolder leaves an empty string and does not make the location invalid.
    EXPECT_EQ(state.lumet_program_folder, L"");
}

// SetUp has removed the keys and nothing is written here, so init has to answer false because
// find_installation does.
TEST_F(StateTest, NotFoundAnywhere) {
    State state;
    EXPECT_FALSE(state.find_installation());
    EXPECT_FALSE(state.init());
}

TEST_F(StateTest, FoldersFromTheInstallationAndSetupIni) {
    const std::wstring program = folder(L"Program");
    install(program, folder(L"Data"));  // no SetupFolder: the program folder's "setup"
    // write_file also makes the "setup" folder, which is where init looks when no SetupFolder is
    // registered.
    write_file(program + L"\\setup\\setup.ini",
               "[Common]\r\nEdition=14\r\n[product.parts.current]\r\n"
               "program=Program,2505,1734500000\r\n");
    State state;
    ASSERT_TRUE(state.init());
    EXPECT_EQ(state.setup_folder, program + L"\\setup");
    EXPECT_EQ(state.setup_program, program + L"\\setup\\setupkit.exe");
    EXPECT_EQ(state.setup_library, program + L"\\setup\\Setupkit.dll");
    EXPECT_EQ(state.setup_info.ini_path, program + L"\\setup\\setup.ini");
    // No NewDirectoryName: "New".
    EXPECT_EQ(state.new_setup_program, program + L"\\setup\\New\\setupkit.exe");
    EXPECT_EQ(state.new_setup_library, program + L"\\setup\\New\\Setupkit.dll");
    // The entry names only 2505. The expected number holds it in the low 16 bits, with 2 in bits
    // 16 to 23 and 10 above them: 167772160 + 131072 + 2505 = 167905737.
    EXPECT_EQ(state.setup_info.current_parts.at(L"program").version, (10u << 24) + (2u << 16) + 2505u);

    // The same State is used again with a file that has no parts section. The second init must
    // replace what the first one read, so current_parts ends up empty.
    write_file(program + L"\\setup\\setup.ini", "[Common]\r\nNewDirectoryName=Next\r\n");
    ASSERT_TRUE(state.init());
    EXPECT_EQ(state.new_setup_program, program + L"\\setup\\Next\\setupkit.exe");
    EXPECT_TRUE(state.setup_info.current_parts.empty());
}

// Goes through three states of the setup folder: without the program init fails, with it init runs
// it once to get setup.ini, and with the file there nothing is run.
TEST_F(StateTest, MissingSetupIniIsWrittenByOneBareRunOfTheSetupProgram) {
    const std::wstring setup = folder(L"Setup");
    install(folder(L"Program"), folder(L"Data"), setup.c_str());
    {
        State state;
        EXPECT_FALSE(state.init()) << "no setup program to write setup.ini";
    }
    // init starts the program from the registered setup folder under this name, so the built one
    // is copied there. FALSE allows overwriting.
    ASSERT_TRUE(CopyFileW((wsc_test::bin_folder() + L"setupkit.exe").c_str(),
                          (setup + L"\\setupkit.exe").c_str(), FALSE));
    // The count of runs below relies on the journal starting from here.
    setupctl(L"reset");
    State state;
    ASSERT_TRUE(state.init());
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(setup) / "setup.ini"));
    EXPECT_EQ(state.setup_info.product_id, L"orvik-av");
    EXPECT_EQ(state.setup_info.current_parts.at(L"program").version, (10u << 24) + 2208u);

    const std::string journal = setupctl(L"journal");
    // The escaped closing quote must follow setupkit.exe directly and end the line, so a run with
    // any argument after the path does not match. [^\n]* keeps a match within one entry.
    const std::regex bare_run(
        " setupkit Setup - wait=no exit=0 companions=- \"\\\\\"[^\n]*setupkit.exe\\\\\"\"\n");
    // The distance between the iterators is the number of matches. They refer to `journal` and
    // `bare_run`, so both are named variables and not temporaries.
    EXPECT_EQ(
        std::distance(std::sregex_iterator(journal.begin(), journal.end(), bare_run), std::sregex_iterator()),
        1)
        << journal;

    // Once it is there, init reads it without running anything.
    ASSERT_TRUE(state.init());
    // The whole text is compared, so one more entry of any kind would fail the test.
    EXPECT_EQ(setupctl(L"journal"), journal);
}

// Installers store the setup folder with double quotes around it: the paths are made without them, so
// that the library loads, the program starts and the command line is quoted once.
TEST_F(StateTest, QuotedSetupFolderGivesPlainPaths) {
    // The space in the name makes the quoting matter on a command line.
    const std::wstring setup = folder(L"Quoted Setup");
    // With setup.ini in place the first checks need no setup program, and the product id proves
    // that this very file was read.
    write_file(setup + L"\\setup.ini", "[Common]\r\nProductId=quoted\r\n");
    // The stored forms are quoted, quoted with spaces outside the quotes, and plain. They must all
    // lead to the same paths.
    for (const std::wstring& stored : {L"\"" + setup + L"\"", L"  \"" + setup + L"\" ", setup}) {
        install(folder(L"Program"), folder(L"Data"), stored.c_str());
        State state;
        ASSERT_TRUE(state.init()) << std::string(stored.begin(), stored.end());
        EXPECT_EQ(state.setup_folder, setup);
        EXPECT_EQ(state.setup_program, setup + L"\\setupkit.exe");
        EXPECT_EQ(state.setup_library, setup + L"\\Setupkit.dll");
        EXPECT_EQ(state.new_setup_program, setup + L"\\New\\setupkit.exe");
        EXPECT_EQ(state.setup_info.product_id, L"quoted");
    }
    // Only a pair around the whole value is taken off.
    install(folder(L"Program"), folder(L"Data"), L"\"C:\\Half");
    // The search alone fills setup_folder; init would go on to look for a setup.ini. The opening
    // quote has no partner, so it stays part of the value.
    State half;
    ASSERT_TRUE(half.find_installation());
    EXPECT_EQ(half.setup_folder, L"\"C:\\Half");

    // The setup program found there is started from its path, quoted once on its command line.
    install(folder(L"Program"), folder(L"Data"), (L"\"" + setup + L"\"").c_str());
    // Without the file init has to start the setup program, and that puts its command line into
    // the journal.
    std::filesystem::remove(std::filesystem::path(setup) / "setup.ini");
    ASSERT_TRUE(CopyFileW((wsc_test::bin_folder() + L"setupkit.exe").c_str(),
                          (setup + L"\\setupkit.exe").c_str(), FALSE));
    setupctl(L"reset");
    State state;
    ASSERT_TRUE(state.init());
    const std::string journal = setupctl(L"journal");
    // The journal puts a backslash before each quote and doubles each backslash, so the expected
    // text does the same: C:\a becomes C:\\a. A path quoted twice would show a second escaped
    // quote after the first and not be found.
    const std::string quoted_once =
        "companions=- \"\\\"" +
        std::regex_replace(std::string(setup.begin(), setup.end()), std::regex("\\\\"), "\\\\") +
        "\\\\setupkit.exe\\\"\"";
    EXPECT_NE(journal.find(quoted_once), std::string::npos) << journal << "\nwanted: " << quoted_once;
}

// NewDirectoryName names one folder below the setup folder; anything that could lead elsewhere is read as
// an empty name (the setup folder itself), and logged.
TEST_F(StateTest, NewDirectoryNameIsOneFolderName) {
    const std::wstring program = folder(L"Program");
    install(program, folder(L"Data"));
    const std::wstring setup = program + L"\\setup";
    // Set before the first init, so that the message checked at the end lands in a file the test
    // can read.
    log::set_file((temp_.path() / L"wsc.log").wstring(), 4194304, 0, 1);
    struct name_case {
        const char* value;
        std::wstring expected_folder;
    };
    // The first two are plain names, and a space is allowed. The others are "..", hold a
    // separator, a colon or a quote, or are empty, and give the setup folder itself. "D:evil" has
    // no separator but still names a place on another drive. An empty value differs from a missing
    // one, which gives "New".
    const name_case cases[] = {
        {"Next", setup + L"\\Next"},
        {"New version 2", setup + L"\\New version 2"},
        {"..", setup},
        {"..\\..\\Users\\Public", setup},
        {"sub\\dir", setup},
        {"sub/dir", setup},
        {"C:\\Users\\Public", setup},
        {"D:evil", setup},
        {"\\\\server\\share", setup},
        {"\"New\"", setup},
        {"", setup},
    };
    // Each turn overwrites setup.ini and makes a new State, so no case can pass on values from the
    // one before.
    for (const name_case& c : cases) {
        write_file(setup + L"\\setup.ini", std::string("[Common]\r\nNewDirectoryName=") + c.value + "\r\n");
        State state;
        ASSERT_TRUE(state.init()) << c.value;
        EXPECT_EQ(state.new_setup_program, c.expected_folder + L"\\setupkit.exe") << c.value;
        EXPECT_EQ(state.new_setup_library, c.expected_folder + L"\\Setupkit.dll") << c.value;
    }
    // The message carries the refused value just as it stands in the file.
    EXPECT_TRUE(wsc_test::log_contains(wsc_test::log_entries(temp_.path() / L"wsc.log"),
                                       "setup.ini: NewDirectoryName '..\\..\\Users\\Public' is not a folder "
                                       "name: taken as empty"));
}

// The version field between the two commas is empty. init must let the exception through and not
// turn it into false, which stands for a missing installation or an unreadable file.
TEST_F(StateTest, MalformedPartVersionPropagatesFromInit) {
    const std::wstring program = folder(L"Program");
    install(program, folder(L"Data"));
    write_file(program + L"\\setup\\setup.ini", "[product.parts.current]\r\nprogram=Program,,1734500000\r\n");
    State state;
    EXPECT_THROW(state.init(), std::invalid_argument);
}

// Only the constructor is under test: it makes the fresh GUID and reads the stored one, so no
// installation is needed.
TEST_F(StateTest, GuidsFromThePersistentStorageKey) {
    const std::wstring storage =
        test_brand == branding::Brand::Zel ? L"ZelPersistentStorage" : L"OrvikPersistentStorage";
    // Writes both values through the 32-bit view, the one read_storage reads from.
    const auto write_storage = [&](const wchar_t* guid, const wchar_t* created) {
        sysutil::unique_hkey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, storage.c_str(), 0, nullptr, 0,
                                  KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, key.put(), nullptr),
                  ERROR_SUCCESS);
        for (const auto& [name, value] : {std::pair{L"GUID", guid}, std::pair{L"GuidCreated", created}})
            RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    };
    // The prefix's own installation GUID is put back afterwards.
    const auto read_storage = [&](const wchar_t* name) {
        // The size goes in as bytes, not characters. The flag in the returned pair tells a missing
        // value from an empty one.
        wchar_t value[128] = L"";
        DWORD size = sizeof(value);
        const bool read =
            RegGetValueW(HKEY_CLASSES_ROOT, storage.c_str(), name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY,
                         nullptr, value, &size) == ERROR_SUCCESS;
        return std::pair{read, std::wstring(value)};
    };
    // Has to come before the first write_storage, which overwrites both values.
    const auto [had_guid, old_guid] = read_storage(L"GUID");
    const auto [had_created, old_created] = read_storage(L"GuidCreated");
    // The form of a random (version 4) GUID in lower case without braces: the third group starts
    // with 4 and the fourth with 8, 9, a or b.
    const std::wregex guid_form(L"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

    write_storage(L"stored-guid", L"1700000000");
    {
        State state;
        EXPECT_TRUE(std::regex_match(state.setup_info.guid, guid_form)) << "fresh guid";
        // The creation time is in seconds, and a few may pass between the constructor and this
        // call, hence the tolerance of 5.
        EXPECT_NEAR(static_cast<double>(state.setup_info.guid_created), static_cast<double>(time(nullptr)),
                    5);
        EXPECT_EQ(state.setup_info.storage_guid, L"stored-guid");
        EXPECT_EQ(state.setup_info.storage_guid_created, 1700000000);
    }
    // A creation time that is not a number is read as 0 and raises nothing.
    write_storage(L"stored-guid", L"not a number");
    EXPECT_EQ(State().setup_info.storage_guid_created, 0);
    // An empty GUID counts as none: both storage fields take over the fresh values, and the stored
    // time 1700000000 is ignored.
    write_storage(L"", L"1700000000");
    {
        State state;
        EXPECT_EQ(state.setup_info.storage_guid, state.setup_info.guid);
        EXPECT_EQ(state.setup_info.storage_guid_created, state.setup_info.guid_created);
    }
    // TearDown clears only HKEY_LOCAL_MACHINE, so this key is removed here. It is written again
    // only if there was a GUID before; a creation time that was missing comes back as an empty
    // value.
    delete_tree(HKEY_CLASSES_ROOT, storage.c_str());
    if (had_guid)
        write_storage(old_guid.c_str(), had_created ? old_created.c_str() : L"");
}

}  // namespace
}  // namespace ksn::setupkit
