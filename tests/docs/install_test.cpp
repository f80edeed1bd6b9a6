// The install rules, run the way a packager runs them (DESTDIR), put every
// file where a Linux user looks for it, and the manifest takes them out again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "docs/doc_files.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = "/usr/local";

// The files an installation must hold, relative to the prefix.
std::set<std::string> ExpectedFiles() {
    std::set<std::string> files = {
        "bin/tavro",
        "bin/tavro-hostsim",
        "share/man/man1/tavro.1",
        "share/man/man1/tavro-hostsim.1",
        "share/doc/tavro/README.md",
        "share/bash-completion/completions/tavro",
    };
    for (const char* extension : {".prm", ".lst"})
        for (const auto& example : docs::FilesWithExtension(docs::SourceDir() / "examples", extension))
            files.insert("share/doc/tavro/examples/" + example.filename().string());
    return files;
}

std::set<std::string> RegularFilesUnder(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.insert(entry.path().string());
    return files;
}

// Installs the project's component into a fresh DESTDIR.  The component keeps
// its own manifest, so a user's install_manifest.txt in the same build tree
// is left alone.
struct StagedInstall {
    docs::TempDir destdir;
    fs::path buildDir;
    fs::path root;        // DESTDIR + prefix
    docs::CommandResult install;

    StagedInstall() {
        buildDir = docs::TavroBinary().parent_path();
        root = destdir.path / fs::path(kPrefix).relative_path();
        install = docs::RunCommand("DESTDIR=" + docs::ShellQuote(destdir.path.string()) + " " +
                                   docs::ShellQuote(TAVRO_CMAKE_COMMAND) + " --install " +
                                   docs::ShellQuote(buildDir.string()) + " --component tavro --prefix " +
                                   kPrefix + " 2>&1");
    }
    fs::path Manifest() const { return buildDir / "install_manifest_tavro.txt"; }
};

}  // namespace

// One test, since every install rewrites the same manifest in the build tree.
TEST(Install, DestdirTreeHoldsEveryFileAndTheManifestTakesThemOut) {
    StagedInstall staged;
    ASSERT_EQ(staged.install.status, 0) << staged.install.output;

    for (const std::string& file : ExpectedFiles())
        EXPECT_TRUE(fs::is_regular_file(staged.root / file)) << "missing after install: " << file;

    for (const char* program : {"bin/tavro", "bin/tavro-hostsim"}) {
        struct stat info {};
        ASSERT_EQ(stat((staged.root / program).c_str(), &info), 0);
        EXPECT_TRUE(info.st_mode & S_IXOTH) << program << " is not executable for everyone";
    }
    // Examples are to be copied, not run or edited in place.
    for (const auto& example : docs::FilesWithExtension(staged.root / "share/doc/tavro/examples", ".prm")) {
        struct stat info {};
        ASSERT_EQ(stat(example.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u) << example;
    }

    // The completion is read, not run, and once read it completes tavro's arguments.
    fs::path completion = staged.root / "share/bash-completion/completions/tavro";
    struct stat completionInfo {};
    ASSERT_EQ(stat(completion.c_str(), &completionInfo), 0);
    EXPECT_EQ(completionInfo.st_mode & 0777, 0644u);
    docs::CommandResult complete =
        docs::RunCommand("bash -c " + docs::ShellQuote("source " + docs::ShellQuote(completion.string()) +
                                                       " && complete -p tavro") + " 2>&1");
    EXPECT_EQ(complete.output, "complete -F _tavro tavro\n");

    // The installed program is the one that was built, and it runs from its new place.
    docs::CommandResult version = docs::RunCommand(docs::ShellQuote((staged.root / "bin/tavro").string()) +
                                                   " --version 2>&1");
    EXPECT_EQ(version.status, 0) << version.output;
    EXPECT_NE(version.output.find(TAVRO_VERSION), std::string::npos) << version.output;

    // The manifest lists every installed file, under the prefix and without
    // DESTDIR, so that `make uninstall` with the same DESTDIR removes them all.
    std::set<std::string> listed;
    for (const std::string& line : docs::SplitLines(docs::ReadFile(staged.Manifest())))
        if (!line.empty()) {
            EXPECT_EQ(line.rfind(std::string(kPrefix) + "/", 0), 0u) << "outside the prefix: " << line;
            listed.insert(staged.destdir.path.string() + line);
        }
    EXPECT_EQ(listed, RegularFilesUnder(staged.destdir.path));

    for (const std::string& path : listed) fs::remove(path);
    EXPECT_TRUE(RegularFilesUnder(staged.destdir.path).empty());
}
