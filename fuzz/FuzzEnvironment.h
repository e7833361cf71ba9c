#pragma once

#include <QString>

#include <cstddef>

// A sealed place for a fuzzer to run the code under test, as scripts/run-test.sh gives the
// tests: HOME and the XDG folders inside a fresh temporary folder, offscreen Qt, bus addresses
// that lead nowhere (nothing is activated, nothing reaches the desktop), and Qt's messages
// dropped (the code under test logs on every bad input; set PN_FUZZ_VERBOSE=1 to see them).
//
// The folder is on /dev/shm when it can be (the settings writers sync their files; a memory
// file system keeps a million runs quick), else in $TMPDIR or /tmp; PN_FUZZ_TMPDIR chooses
// another. It is removed when the fuzzer exits normally; a crashing run leaves it for a look.
namespace FuzzEnvironment {

// Creates the folder and sets the environment; call it first, from LLVMFuzzerInitialize, before
// anything reads the environment. Aborts when the folder cannot be made.
void setUp();

QString root();
QString home();

// Replaces the file with these bytes (plain write: this is the fuzzer's input, not a save).
// False when it cannot.
bool writeFile(const QString &path, const void *data, std::size_t size);
// The whole file; an empty array for a missing one.
QByteArray readFile(const QString &path);

// Stops the run with a message on stderr: an oracle of the fuzzer found a fault. libFuzzer
// records the input as a crash.
[[noreturn]] void fail(const char *what, const QString &detail = QString());

} // namespace FuzzEnvironment
