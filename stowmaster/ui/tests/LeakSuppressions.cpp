// Under the leak checker, what system libraries below the user interface keep
// until the process ends (font cache, the web engine's globals, the bus
// connection) is no fault of ours.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libQt5WebEngineCore.so\n"
           "leak:libdbus-1.so\n";
}
