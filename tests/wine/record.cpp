// A stand-in for the setup programs of test installers. It appends one line
// to the file named by its first argument:
//   <current folder>|<command line>|<names in the current folder, ';'-separated>
// so that a test sees that it ran, where, with which arguments, and what the
// installation had put there by then.
#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR arguments, int) {
  std::string log = arguments;
  log = log.substr(0, log.find(' '));
  if (log.empty()) return 2;
  char folder[MAX_PATH] = "";
  GetCurrentDirectoryA(MAX_PATH, folder);
  std::string line = std::string(folder) + "|" + GetCommandLineA() + "|";
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA("*", &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (found.cFileName[0] != '.') line += std::string(found.cFileName) + ";";
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  line += "\r\n";
  HANDLE file = CreateFileA(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  return 0;
}
