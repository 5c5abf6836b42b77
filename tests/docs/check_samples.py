#!/usr/bin/env python3
"""Checks of the owner samples that no compiler makes.

  check_samples.py guide <INTEGRATION.md> <folder>... [--write]
      every code block of the guide is marked: "<!-- sample: FILE#REGION -->"
      right before it, and then it is that region of the file of that name
      in one of the folders (the samples', the clients'), as it stands; or
      "<!-- fragment -->". --write copies each region into its block instead
      (after a sample or a client changed)
  check_samples.py contract <WireContract.h> <sample>...
      the contract values a sample declares are the contract's, and a
      resident sample names every answer as the contract does
  check_samples.py client <WireContract.h> <client folder>...
      a client (the files of its folder) declares every value of the contract that an owner uses (the
      request kinds, the answers, the exit codes, the window's names, the
      exit-code switch) under the contract's name (in C with the prefix
      "Dvk"), with the contract's value, and names every answer as the
      contract does
  check_samples.py interop <c++ compiler> <sample>...
      the Win32 declarations of the C# and Delphi samples (the region
      "interop") against the SDK's headers, on the compiler's width: each
      structure's size, field offsets and sizes, each function's parameter
      and result sizes, each constant's value
  check_samples.py catalogue <INTEGRATION.md> <source folder>...
      the guide's message catalogue has one row per text that Dvardek writes
      in Korean (each L"..." literal of the folders' sources that holds
      Hangul, adjacent literals joined), byte for byte, under an identifier
      DVK-nnn of its own, with an English rendering; and no row holds Korean
      that the sources do not write; the text before a row's first field
      begins no other row's text
  check_samples.py pascal-sizes <width 4|8> <sample.dpr> <program.pas>
      writes a program that Free Pascal compiles only when its records have
      the sizes the interop check found
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import samples  # noqa: E402

FENCE = re.compile(r"^(\s*)```")
MARK = re.compile(r"^<!-- (?:sample: ([\w.#-]+)|fragment(?::[^>]*)?) -->$")


def check_guide(guide_path, folders, write=False):
    lines = open(guide_path, encoding="utf-8").read().split("\n")
    problems, i, blocks = [], 0, 0
    while i < len(lines):
        if not FENCE.match(lines[i]):
            i += 1
            continue
        start = i
        i += 1
        while i < len(lines) and not FENCE.match(lines[i]):
            i += 1
        body = "\n".join(lines[start + 1:i]) + "\n"
        i += 1
        blocks += 1
        before = start - 1
        while before >= 0 and not lines[before].strip():
            before -= 1
        mark = MARK.match(lines[before].strip()) if before >= 0 else None
        where = f"{os.path.basename(guide_path)}:{start + 1}"
        if not mark:
            problems.append(f"{where}: a code block neither taken from a sample nor marked as a fragment")
        elif mark.group(1):
            name, _, region = mark.group(1).partition("#")
            paths = [os.path.join(f, name) for f in folders if os.path.exists(os.path.join(f, name))]
            path = paths[0] if paths else name
            found = samples.regions(open(path, encoding="utf-8").read()) if os.path.exists(path) else {}
            if region not in found:
                problems.append(f"{where}: no region {region!r} in {name}")
            elif found[region] != body and write:
                lines[start + 1:i - 1] = found[region].rstrip("\n").split("\n")
                i = start + 1 + found[region].count("\n") + 1
            elif found[region] != body:
                problems.append(f"{where}: the block differs from {name}#{region}; copy the region again "
                                f"(check_samples.py guide ... --write)")
    if write:
        open(guide_path, "w", encoding="utf-8").write("\n".join(lines))
    print(f"{blocks} code blocks in {os.path.basename(guide_path)}")
    return problems


def check_contract(header_path, paths):
    values, names = samples.contract_values(open(header_path, encoding="utf-8").read())
    problems = []
    for path in paths:
        text = open(path, encoding="utf-8").read()
        declared = samples.declared_constants(text)
        base = os.path.basename(path)
        for name, value in declared.items():
            if name in values and values[name] != value:
                problems.append(f"{base}: {name} = {value!r}, the contract's is {values[name]!r}")
        if "ServedKindsRequestKind" in declared:  # a resident owner: it prints every answer
            table = samples.answer_table(text, declared)
            for answer in sorted(set(table) | set(names)):
                if table.get(answer) != names.get(answer):
                    problems.append(f"{base}: answer {answer} named {table.get(answer)!r}, "
                                    f"the contract's name is {names.get(answer)!r}")
            for name in ("RequestWindowClass", "RequestWindowText", "DecryptRequestKind", "DecryptWhyRequestKind"):
                if name not in declared:
                    problems.append(f"{base}: {name} is not declared")
        print(f"{base}: {len(set(declared) & set(values))} contract values")
    return problems


CLIENT_TEXTS = ("RequestWindowClass", "RequestWindowText", "ExitCodeSwitch", "ExitCodeSwitchElse")


def check_client(header_path, paths):
    values, names = samples.contract_values(open(header_path, encoding="utf-8").read())
    wanted = {n for n, v in values.items() if isinstance(v, int)} | set(CLIENT_TEXTS)
    problems = []
    for path in paths:
        text = "\n".join(open(os.path.join(path, f), encoding="utf-8").read() for f in sorted(os.listdir(path)))
        text = re.sub(r"\bDvk(?=[A-Z])", "", text)
        declared = samples.declared_constants(text)
        base = os.path.basename(path)
        for name in sorted(wanted):
            if name not in declared:
                problems.append(f"{base}: {name} is not declared")
            elif declared[name] != values[name]:
                problems.append(f"{base}: {name} = {declared[name]!r}, the contract's is {values[name]!r}")
        table = samples.answer_table(text, declared)
        for answer in sorted(set(table) | set(names)):
            if table.get(answer) != names.get(answer):
                problems.append(f"{base}: answer {answer} named {table.get(answer)!r}, "
                                f"the contract's name is {names.get(answer)!r}")
        print(f"{base}: {len(wanted & set(declared))} of {len(wanted)} contract values, {len(table)} answer names")
    return problems


HANGUL = re.compile("[\uac00-\ud7a3]")
LITERAL = r'L"((?:[^"\\\n]|\\.)*)"'
LITERALS = re.compile(LITERAL + r"((?:\s*" + LITERAL + r")*)")
CATALOGUE_ROW = re.compile(r"^\| (DVK-\d{3}) \| `([^`]+)` \| ([^|]*) \|")


def korean_texts(folders):
    """Text -> the source files that write it."""
    found = {}
    for folder in folders:
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".cpp", ".h")):
                continue
            text = open(os.path.join(folder, name), encoding="utf-8").read()
            for m in LITERALS.finditer(text):
                joined = m.group(1) + "".join(re.findall(LITERAL, m.group(2)))
                joined = joined.replace('\\"', '"').replace("\\\\", "\\")
                if HANGUL.search(joined):
                    found.setdefault(joined, []).append(name)
    return found


def check_catalogue(guide_path, folders):
    lines = open(guide_path, encoding="utf-8").read().split("\n")
    start = next((i for i, l in enumerate(lines) if l.strip() == "### Message catalogue"), None)
    if start is None:
        return [f"{os.path.basename(guide_path)}: no section \"### Message catalogue\""]
    end = next((i for i in range(start + 1, len(lines)) if re.match(r"^#{1,3} ", lines[i])), len(lines))
    rows, boxes, header = [], set(), ""
    for line in lines[start:end]:
        if line.startswith("| Id |"):
            header = line
        m = CATALOGUE_ROW.match(line)
        if m:
            rows.append(m.groups())
            if "Box text" in header:  # shown in a message box, never in the log
                boxes.add(m.group(2))
    written = korean_texts(folders)
    problems = []
    ids = [r[0] for r in rows]
    problems += [f"{i} names two rows" for i in sorted({i for i in ids if ids.count(i) > 1})]
    texts = [r[1] for r in rows]
    problems += [f"`{t}` has two rows" for t in sorted({t for t in texts if texts.count(t) > 1})]
    for ident, text, english in rows:
        if not english.strip() or HANGUL.search(english):
            problems.append(f"{ident}: no English rendering")
        if HANGUL.search(text) and text not in written:
            problems.append(f"{ident}: `{text}` is not a text Dvardek writes (the sources changed, or a typing error)")
    # The guide tells a program to find a line's row by the text before its
    # first field: that text must lead to one row only.
    logged = [t for t in texts if t not in boxes]
    fixed = {t: t.split("%", 1)[0] for t in logged}
    for a in logged:
        for b in logged:
            if a != b and b.startswith(fixed[a]):
                problems.append(f"`{b}` begins with `{fixed[a]}`, the fixed text of another row")
    for text, where in sorted(written.items()):
        if text not in texts:
            problems.append(f"`{text}` ({', '.join(where)}) has no row in the catalogue")
    print(f"{len(rows)} catalogue rows, {len(written)} Korean texts in the sources")
    return problems


def interop_of(path):
    text = open(path, encoding="utf-8").read()
    region = samples.regions(text).get("interop")
    if region is None:
        return None
    parse = samples.pascal_interop if path.endswith((".dpr", ".pas")) else samples.csharp_interop
    structs, functions = parse(region)
    constants = {n: v for n, v in samples.declared_constants(region).items() if isinstance(v, int)}
    return structs, functions, constants


def check_interop(compiler, paths):
    width = int(subprocess.run([compiler, "-dumpmachine"], capture_output=True, text=True).stdout.startswith("x86_64"))
    width = 8 if width else 4
    code = [
        "#define _WIN32_WINNT 0x0601", "#define WIN32_LEAN_AND_MEAN",
        "#include <windows.h>", "#include <bcrypt.h>", "#include <shellapi.h>", "#include <shlobj.h>",
        "#include <array>", "#include <cstddef>", "#include <type_traits>",
        "template <class F> struct Signature;",
        "template <class R, class... A> struct Signature<R(WINAPI*)(A...)> {",
        "    static constexpr std::array<std::size_t, sizeof...(A) + 1> sizes{",
        "        std::is_void_v<R> ? 0 : sizeof(std::conditional_t<std::is_void_v<R>, char, R>), sizeof(A)...};",
        "};",
        f"static_assert(sizeof(void*) == {width});",
    ]
    problems, checks = [], 0
    for path in paths:
        found = interop_of(path)
        if found is None:
            continue
        structs, functions, constants = found
        base = os.path.basename(path)
        for struct in structs.values():
            size, _, fields = samples.layout(struct, width, structs)
            code.append(f'static_assert(sizeof({struct.name}) == {size}, "{base}: {struct.name} is {size} bytes");')
            for name, (offset, field_size) in fields.items():
                code.append(f"static_assert(offsetof({struct.name}, {name}) == {offset} && "
                            f'sizeof({struct.name}::{name}) == {field_size}, '
                            f'"{base}: {struct.name}.{name} at {offset}, {field_size} bytes");')
            checks += 1
        for f in functions:
            problems += [f"{base}: {p}" for p in f.problems]
            sizes = [0 if f.result == "void" else samples.type_size_align(f.result, width, structs)[0]]
            sizes += [samples.type_size_align(p, width, structs)[0] for p in f.params]
            code.append(f"static_assert(Signature<decltype(&::{f.name})>::sizes == "
                        f"std::array<std::size_t, {len(sizes)}>{{{', '.join(map(str, sizes))}}}, "
                        f'"{base}: {f.text} does not match {f.name}: result and parameter sizes {sizes}");')
            checks += 1
        for name, value in constants.items():
            if name.endswith("LimitMs"):
                continue
            code.append(f'static_assert({name} == {value}, "{base}: {name} = {value}");')
            checks += 1
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as source:
        source.write("\n".join(code) + "\n")
    try:
        run = subprocess.run([compiler, "-std=c++20", "-fsyntax-only", "-Wno-attributes", source.name],
                             capture_output=True, text=True)
    finally:
        os.unlink(source.name)
    if run.returncode != 0:
        problems.append(f"on {8 * width} bits the declarations differ from the SDK's:\n" + run.stderr)
    print(f"{checks} declarations checked on {8 * width} bits")
    return problems


def write_pascal_sizes(width, path, out):
    structs, _, _ = interop_of(path)
    region = samples.regions(open(path, encoding="utf-8").read())["interop"]
    lines = ["program InteropSizes;", "{$MODE DELPHI}", "uses Windows;", region]
    for struct in structs.values():
        size = samples.layout(struct, width, structs)[0]
        lines.append(f"{{$if SizeOf({struct.name}) <> {size}}}{{$error {struct.name} is not {size} bytes}}{{$endif}}")
    lines += ["begin", "end."]
    open(out, "w", encoding="utf-8").write("\n".join(lines) + "\n")
    return []


def main(argv):
    commands = {
        "guide": lambda a: check_guide(a[0], [f for f in a[1:] if f != "--write"], "--write" in a[1:]),
        "contract": lambda a: check_contract(a[0], a[1:]),
        "client": lambda a: check_client(a[0], a[1:]),
        "interop": lambda a: check_interop(a[0], a[1:]),
        "catalogue": lambda a: check_catalogue(a[0], a[1:]),
        "pascal-sizes": lambda a: write_pascal_sizes(int(a[0]), a[1], a[2]),
    }
    if len(argv) < 3 or argv[1] not in commands:
        print(__doc__)
        return 2
    problems = commands[argv[1]](argv[2:])
    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
