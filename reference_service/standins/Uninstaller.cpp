// Stand-in for the client's uninstaller in the demo package. It removes nothing: it prints what
// a real uninstaller would remove -- the files of its own folder (the installation folder), the
// two shortcuts, the product key and the uninstall entry -- and says so.
#include <filesystem>
#include <iostream>
#include <set>

int main() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  fs::path folder = ec ? fs::current_path(ec) : self.parent_path();

  std::cout << "霁峦云电脑 卸载程序（演示）: nothing is removed; a real uninstall would remove:\n";
  std::cout << "  the installation folder " << folder.string() << " with:\n";
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    names.insert(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
  }
  for (const std::string& name : names) std::cout << "    " << name << "\n";
  std::cout << "  the desktop and start-menu shortcuts of the client\n"
            << "  HKEY_CURRENT_USER\\Software\\Quorvane\\ZidedIR\n"
            << "  HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
               "{96DAA793-3C61-4D7A-875E-0B3C7A4A10D2}\n";
  return 0;
}
