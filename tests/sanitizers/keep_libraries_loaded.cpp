// Linked into every executable of the AddressSanitizer build: a library once
// loaded is never unloaded. The GL driver (Mesa) loads and unloads its own
// libraries around each context; a leak inside one of them is found by the
// leak check at exit, when the library would already be gone and its frames
// would read "<unknown module>", which no suppression can name. Kept loaded,
// they name the library and tests/sanitizers/lsan.supp suppresses them.
extern "C" int dlclose(void*) {
    return 0;
}
