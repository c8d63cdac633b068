// Holds a file open the way another program does for a while (a virus scanner, an
// indexer, a backup agent, an editor), for the tests of the Windows program:
//   hold_file PATH SHARING MILLISECONDS EVENT
// SHARING is what the hold lets others do: none, read, readwrite or all (read,
// write and delete). Once the file is open, the named event EVENT is set; the file
// is let go after MILLISECONDS. Exits with 0, or 2 when the file cannot be opened.
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 5)
        return 3;
    const std::wstring sharing = argv[2];
    DWORD share = 0;
    if (sharing == L"read")
        share = FILE_SHARE_READ;
    else if (sharing == L"readwrite")
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    else if (sharing == L"all")
        share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    else if (sharing != L"none")
        return 3;
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4]);
    if (ready != nullptr) {
        SetEvent(ready);
        CloseHandle(ready);
    }
    Sleep(static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));
    CloseHandle(file);
    return 0;
}
