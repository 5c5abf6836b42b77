"""The image checks on their fixtures: images this toolchain makes, each
with the one fault a check exists for (pecheck.py selftest)."""
import os
import subprocess
import tempfile

from pecheck_rules import (DIR_LOAD_CONFIG, Report, IMAGE_CHECKS, all_symbols, check_exports, check_format, check_gui,
                           check_handlers, check_hardening, check_import_slots, check_imports, check_late_bound,
                           check_manifest, check_version, def_exports, load, variant_def)


def build_fixtures(tmp):
    """Images this toolchain makes, each with the one fault a check exists for."""
    gcc, dlltool = "i686-w64-mingw32-gcc", "i686-w64-mingw32-dlltool"
    run = lambda *args: subprocess.run(args, check=True, cwd=tmp)
    write = lambda name, text: open(os.path.join(tmp, name), "w").write(text)
    write("plain.c", "int main(void) { return 0; }\n")
    run(gcc, "-O2", "-o", "plain.exe", "plain.c")
    run("x86_64-w64-mingw32-gcc", "-O2", "-o", "wide.exe", "plain.c")
    # A USER32 call through an import library made by this toolchain's dlltool -y.
    write("user32.def", "LIBRARY USER32.dll\nEXPORTS\nMessageBeep@4\n")
    write("beep.c", "#include <windows.h>\nint main(void) { return MessageBeep(0) ? 0 : 1; }\n")
    run(dlltool, "-k", "-d", "user32.def", "-y", "libuser32_delay.a")
    run(gcc, "-O2", "-o", "delay.exe", "beep.c", "libuser32_delay.a", "-ldelayimp")
    run(gcc, "-O2", "-o", "beep.exe", "beep.c", "-luser32")
    write("foreign.def", "LIBRARY foreign.dll\nEXPORTS\nMessageBeep@4\n")
    run(dlltool, "-k", "-d", "foreign.def", "-l", "libforeign.a")
    run(gcc, "-O2", "-o", "foreign.exe", "beep.c", "libforeign.a")
    run(gcc, "-O2", "-Wl,--no-seh", "-o", "noseh.exe", "plain.c")
    # Each mark taken away in turn; the relocations go with DYNAMIC_BASE, so
    # the mark is set back by hand on an image that has none.
    run(gcc, "-O2", "-Wl,--disable-dynamicbase", "-o", "noaslr.exe", "plain.c")
    run(gcc, "-O2", "-Wl,--disable-nxcompat", "-o", "nodep.exe", "plain.c")
    run("x86_64-w64-mingw32-gcc", "-O2", "-Wl,--disable-high-entropy-va", "-o", "lowentropy.exe", "plain.c")
    run(gcc, "-O2", "-Wl,--disable-reloc-section", "-o", "norelocs.exe", "plain.c")
    pe = load(os.path.join(tmp, "norelocs.exe"))
    pe.OPTIONAL_HEADER.DllCharacteristics |= 0x0040
    data = pe.write()
    pe.close()
    open(os.path.join(tmp, "norelocs.exe"), "wb").write(data)
    # ld writes no SafeSEH table by itself: the directory entry is set by hand.
    write("safeseh.c", "#include <windows.h>\nstatic DWORD handlers[1] = {0x1000};\n"
          "const IMAGE_LOAD_CONFIG_DIRECTORY32 _load_config_used = {.Size = sizeof(IMAGE_LOAD_CONFIG_DIRECTORY32),\n"
          "  .SEHandlerTable = (DWORD)(ULONG_PTR)handlers, .SEHandlerCount = 1};\nint main(void) { return 0; }\n")
    run(gcc, "-O2", "-o", "safeseh.exe", "safeseh.c")
    pe = load(os.path.join(tmp, "safeseh.exe"))
    symbol = [rva for rva, name in all_symbols(pe) if name == "__load_config_used"][0]
    entry = pe.OPTIONAL_HEADER.DATA_DIRECTORY[DIR_LOAD_CONFIG]
    entry.VirtualAddress, entry.Size = symbol, 0x48
    data = pe.write()
    pe.close()
    open(os.path.join(tmp, "safeseh.exe"), "wb").write(data)
    # Exports left decorated: stdcall without the .def's plain names.
    write("decorated.c", "__declspec(dllexport) int __stdcall WorkPackager_new(void) { return 1; }\n")
    run(gcc, "-O2", "-shared", "-o", "decorated.dll", "decorated.c")



def cmd_selftest():
    """Each check must fail on the image made for it, and pass a plain one:
    a check that passes everything proves nothing."""
    expected = def_exports(variant_def(""))
    cases = [
        ("format", "wide.exe", check_format),
        ("system imports", "foreign.exe", check_imports),
        ("import slots", "delay.exe", check_import_slots),
        ("exception handlers", "noseh.exe", check_handlers),
        ("exception handlers", "safeseh.exe", check_handlers),
        ("ASLR and DEP", "noaslr.exe", check_hardening),
        ("ASLR and DEP", "nodep.exe", check_hardening),
        ("ASLR and DEP", "lowentropy.exe", check_hardening),
        ("ASLR and DEP", "norelocs.exe", check_hardening),
        ("exports against the .def", "decorated.dll", lambda pe: check_exports(pe, expected)),
        ("subsystem", "plain.exe", check_gui),
        ("late-bound USER32", "beep.exe", check_late_bound),
        ("manifest", "plain.exe", check_manifest),
        ("version resource", "plain.exe", lambda pe: check_version(pe, "1.0.0")),
    ]
    report = Report()
    with tempfile.TemporaryDirectory() as tmp:
        build_fixtures(tmp)
        for what, fixture, check in cases:
            problems = check(load(os.path.join(tmp, fixture)))
            report("%s check" % what, [] if problems else ["passes %s, made to fail it" % fixture],
                   "fails %s: %s" % (fixture, problems[0] if problems else ""))
        for what, check in IMAGE_CHECKS:
            problems = check(load(os.path.join(tmp, "plain.exe")))
            report("%s check" % what, ["fails plain.exe: %s" % p for p in problems], "passes plain.exe")
        problems = check_hardening(load(os.path.join(tmp, "wide.exe")))
        report("ASLR and DEP check", ["fails wide.exe: %s" % p for p in problems], "passes wide.exe (64-bit)")
    return report.failed
