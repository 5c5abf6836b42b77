// A GUI program that does nothing: what it costs to start is what every test
// program pays for each Wine process it starts. The 32-bit suite times ten
// starts of it and gives each program's time in units of those ten, so that
// suite times from machines of different speed can be compared. It must stay
// this small: a yardstick that grows measures something else.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 0; }
