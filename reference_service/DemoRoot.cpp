/*
 * Builds a folder the service can serve with --root. MakeDemoRoot parses the arguments and checks
 * that every program named in kStandIns exists. Build then copies those programs, a readme and a
 * version file into a .staging folder and packs them with 7zz into the demo package. It copies
 * that package to the fallback path, writes catalogue.json and agreement.html, and signs both
 * packages. Exit status is 0 on success, 1 when building fails and 2 for bad arguments.
 */
#include "reference_service/DemoRoot.h"

#include "reference_service/AgreementPage.h"
#include "reference_service/PackageSigning.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace cloudservice {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStandIns[] = {"qvClient.exe", "QtWebEngineProcess.exe", "Uninstaller.exe"};

constexpr const char* kUsage =
    "usage: cloud-service make-demo-root DIR [--standins DIR] [--key FILE]\n"
    "Builds a root folder for cloud-service --root DIR: catalogue.json, agreement.html,\n"
    "packages/qvClient-1.2.4.7z and the fallback package person/cloud_pc.7z, holding the\n"
    "stand-in programs qvClient.exe, QtWebEngineProcess.exe and Uninstaller.exe (taken from\n"
    "the demo-client folder beside cloud-service, or from --standins DIR) and a readme.\n"
    "Both packages are signed with minisign (PACKAGE.minisig beside each, trusted comment\n"
    "version:1.2.4.0) with the secret key FILE, made with minisign -G -W; by default the\n"
    "tree's development key, which installers built without QV_PACKAGE_KEY trust.\n";

constexpr const char* kReadme =
    "霁峦云电脑 演示客户端\n"
    "\n"
    "这是演示用的客户端程序包，由参考服务 cloud-service make-demo-root 生成。\n"
    "qvClient.exe 启动时把进程号、时间和参数记入 QV_CLIENT_LOG 指定的文件（未设置时记入\n"
    "程序旁的 qvClient.log），然后一直运行，直到被结束。\n"
    "Uninstaller.exe 只列出它会删除的内容，不删除任何东西。\n"
    "\n"
    "Demo client package of the cloud-PC service, made by cloud-service make-demo-root.\n"
    "qvClient.exe records its start (pid, time, arguments) in the file named by QV_CLIENT_LOG\n"
    "(else qvClient.log beside it) and runs until it is ended. Uninstaller.exe only lists what\n"
    "it would remove.\n";

// Single-quotes text for a POSIX shell; each embedded quote becomes '\'' (close, escaped quote,
// reopen), so it's turns into 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Success is read from the stream state after the flush, so a file that could not be opened also
// gives false.
bool WriteFile(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out.flush());
}

// Finds the executable's own folder through /proc/self/exe; without it the relative "demo-client"
// is resolved against the working directory.
fs::path DefaultStandInFolder() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path("demo-client") : self.parent_path() / "demo-client";
}

// The constants are spliced in unescaped, so the text stays valid JSON only while they hold no
// quote or backslash.
std::string CatalogueText() {
  return std::string("{\n") +
         "  \"default\": { \"file\": \"" + kDemoPackage + "\", \"version\": \"" + kDemoVersion +
         "\" },\n"
         "  \"channels\": {\n"
         "    \"" + kDemoRefusedChannel + "\": { \"refused\": true }\n"
         "  }\n"
         "}\n";
}

// Copies the stand-ins and writes the small files into `staging`; false with a message.
bool StageClientFiles(const fs::path& standIns, const fs::path& staging, std::string& error) {
  // Each run starts from an emptied staging folder; ec is reused by the copies below, which report
  // any failure.
  std::error_code ec;
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  for (const char* name : kStandIns) {
    fs::copy_file(standIns / name, staging / name, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      error = "cannot copy " + (standIns / name).string() + ": " + ec.message();
      return false;
    }
  }
  if (!WriteFile(staging / "readme.txt", kReadme) ||
      !WriteFile(staging / "version.txt", std::string(kDemoVersion) + "\n")) {
    error = "cannot write into " + staging.string();
    return false;
  }
  return true;
}

// Any old archive is removed first, since 7zz's a command adds to an existing archive rather than
// replacing it. The command runs inside staging, so entries keep bare names.
bool Make7z(const fs::path& staging, const fs::path& archive, std::string& error) {
  std::error_code ec;
  fs::remove(archive, ec);
  std::string command = "cd " + Quote(staging.string()) + " && 7zz a -t7z -m0=lzma2 -mx=5" +
                        " -bso0 -bsp0 " + Quote(archive.string());
  for (const char* name : kStandIns) command += " " + Quote(name);
  command += " readme.txt version.txt";
  int status = std::system(command.c_str());
  // Both a nonzero status and a missing archive count as failure; std::system's status also covers
  // a shell that could not run the command.
  if (status != 0 || !fs::is_regular_file(archive, ec)) {
    error = "7zz failed to make " + archive.string() + " (is Debian's 7zip installed?)";
    return false;
  }
  return true;
}

bool SignPackages(const fs::path& root, const fs::path& secretKey, std::string& error) {
  return SignPackage(root / kDemoPackage, kDemoVersion, secretKey, error) &&
         SignPackage(root / kFallbackPackage, kDemoVersion, secretKey, error);
}

int Build(const fs::path& dir, const fs::path& standIns, const fs::path& secretKey,
          std::ostream& out, std::ostream& err) {
  std::error_code ec;
  fs::create_directories(dir / "packages", ec);
  fs::create_directories(dir / "person", ec);
  if (ec) {
    err << "make-demo-root: cannot create " << dir.string() << ": " << ec.message() << "\n";
    return 1;
  }
  // An absolute root keeps the staging path and the printed serve command valid from any working
  // directory.
  fs::path root = fs::absolute(dir, ec);
  fs::path staging = root / ".staging";
  std::string error;
  bool made = StageClientFiles(standIns, staging, error) &&
              Make7z(staging, root / kDemoPackage, error);
  // Staging is removed before the result is checked, so it is gone whether or not packing worked.
  fs::remove_all(staging, ec);
  if (!made) {
    err << "make-demo-root: " << error << "\n";
    return 1;
  }
  // The fallback is a byte copy of the demo package, so both carry the same contents and are
  // signed with the same version.
  fs::copy_file(root / kDemoPackage, root / kFallbackPackage,
                fs::copy_options::overwrite_existing, ec);
  if (ec || !WriteFile(root / "catalogue.json", CatalogueText()) ||
      !WriteFile(root / "agreement.html", std::string(DefaultAgreementTemplate()))) {
    err << "make-demo-root: cannot write the catalogue, page or fallback package into "
        << root.string() << "\n";
    return 1;
  }
  // Signing comes last, once both packages are in place; the && in SignPackages stops at the first
  // failure and leaves its message in error.
  if (!SignPackages(root, secretKey, error)) {
    err << "make-demo-root: " << error << "\n";
    return 1;
  }
  out << "demo root ready: " << root.string() << "\n"
      << "  catalogue.json   every channel gets " << kDemoPackage << " (version " << kDemoVersion
      << "), channel " << kDemoRefusedChannel << " is refused\n"
      << "  " << kDemoPackage << ".minisig   its signature (key " << secretKey.string() << ")\n"
      << "  " << kFallbackPackage << "   the fallback package\n"
      << "serve it with: cloud-service --root " << Quote(root.string()) << "\n";
  return 0;
}

}  // namespace

int MakeDemoRoot(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  fs::path dir;
  fs::path standIns = DefaultStandInFolder();
  fs::path secretKey = DevelopmentSecretKey();
  // --help anywhere returns 0 at once. --standins and --key need a following value, or they fall
  // through as unexpected. Only the first bare word is taken as the folder, so "demo --key k
  // extra" fails with 2 on "extra".
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      out << kUsage;
      return 0;
    }
    if (args[i] == "--standins" && i + 1 < args.size()) {
      standIns = args[++i];
    } else if (args[i] == "--key" && i + 1 < args.size()) {
      secretKey = args[++i];
    } else if (dir.empty() && !args[i].empty() && args[i][0] != '-') {
      dir = args[i];
    } else {
      err << "make-demo-root: unexpected argument \"" << args[i] << "\"\n" << kUsage;
      return 2;
    }
  }
  if (dir.empty()) {
    err << "make-demo-root: no folder given\n" << kUsage;
    return 2;
  }
  // The programs are checked before anything is created, so a missing one leaves the disk
  // untouched.
  for (const char* name : kStandIns) {
    std::error_code ec;
    if (!fs::is_regular_file(standIns / name, ec)) {
      err << "make-demo-root: stand-in " << (standIns / name).string()
          << " not found (build the qv_standin_* targets, or pass --standins DIR)\n";
      return 1;
    }
  }
  return Build(dir, standIns, secretKey, out, err);
}

}  // namespace cloudservice
