"""Reads the owner samples of docs/sample: their regions, the contract values
they declare, and the Win32 declarations of the C# and Delphi samples (which
no compiler checks against the SDK), with the layouts those declarations give
on 32-bit and 64-bit Windows."""
import re
from dataclasses import dataclass, field

REGION = re.compile(r"^[ \t]*// guide-region: ([\w-]+)\n(.*?)^[ \t]*// guide-region-end\n", re.M | re.S)


def regions(text):
    """Name -> the region's lines, their common indentation taken off."""
    found = {}
    for name, body in REGION.findall(text):
        lines = body.splitlines()
        indent = min((len(l) - len(l.lstrip()) for l in lines if l.strip()), default=0)
        found[name] = "\n".join(l[indent:] for l in lines).rstrip() + "\n"
    return found


# ---- the wire contract ----

def contract_values(header):
    """The contract header's integer and text values, and its answers' names."""
    values = {n: int(v) for n, v in re.findall(r"inline constexpr \w+ (\w+) = (\d+);", header)}
    values.update(re.findall(r'inline constexpr wchar_t (\w+)\[\] = L"([^"]*)";', header))
    names = {values[n]: s for n, s in re.findall(r'case (\w+): return "([^"]+)";', header)}
    return values, names


def number(text):
    text = text.strip()
    if text.startswith("$"):
        return int(text[1:], 16)
    return int(text, 0)


def declared_constants(text):
    """Name -> value of the constants a sample declares: C enums and #defines,
    C# consts, Pascal const sections."""
    found = {}
    literal = r"""(0x[0-9A-Fa-f]+|\$[0-9A-Fa-f]+|\d+|L?"[^"]*"|'[^']*')"""
    patterns = [
        r"^\s*(\w+)\s*=\s*" + literal + r"\s*[,;]?\s*(?://.*|/\*.*)?$",  # C enum member, Pascal const
        r"^\s*#define\s+(\w+)\s+" + literal + r"\s*$",  # C
        r"^\s*(?:(?:public|internal)\s+)?const\s+\w+\s+(\w+)\s*=\s*" + literal + r"\s*;",  # C#
    ]
    for pattern in patterns:
        for name, value in re.findall(pattern, text, re.M):
            if value[0] in "\"'L":
                found[name] = value.lstrip("L")[1:-1]
            else:
                found[name] = number(value)
    return found


def answer_table(text, constants):
    """Answer value -> name, from the lines that pair a Request* constant with a name."""
    table = {}
    for name, label in re.findall(r"""\b(Request[A-Z]\w*)\b[^"'\n]*?L?["']([a-z][a-z-]*)["']""", text):
        if name in constants and isinstance(constants[name], int):
            table[constants[name]] = label
    return table


# ---- Win32 declarations and their layouts ----

@dataclass
class Struct:
    name: str
    fields: list  # (field name, type name)


@dataclass
class Function:
    name: str       # the SDK function it binds to
    result: str     # type name, or "void"
    params: list    # type names; "&" for a parameter passed by reference
    text: str = ""  # the declaration, for messages
    problems: list = field(default_factory=list)


PRIMITIVE = {
    # C#
    "byte": 1, "sbyte": 1, "short": 2, "ushort": 2, "int": 4, "uint": 4, "float": 4,
    "long": 8, "ulong": 8, "double": 8, "bool": 4, "IntPtr": "ptr", "UIntPtr": "ptr", "string": "ptr",
    "StringBuilder": "ptr",
    # Pascal
    "Byte": 1, "Word": 2, "DWORD": 4, "UINT": 4, "ULONG": 4, "LONG": 4, "Integer": 4, "Cardinal": 4,
    "Longint": 4, "LongWord": 4, "BOOL": 4, "LongBool": 4, "HRESULT": 4, "Int64": 8, "UInt64": 8,
    "NativeUInt": "ptr", "NativeInt": "ptr", "Pointer": "ptr", "THandle": "ptr", "HWND": "ptr",
    "WPARAM": "ptr", "LPARAM": "ptr", "LRESULT": "ptr",
}


def type_size_align(type_name, width, structs):
    """Size and alignment of a field or parameter type on a width (4 or 8)."""
    if type_name == "&" or (type_name[0] == "P" and type_name not in PRIMITIVE and type_name not in structs):
        return width, width  # by reference, or a Pascal pointer type
    if type_name in structs:
        return layout(structs[type_name], width, structs)[0:2]
    size = PRIMITIVE[type_name]
    size = width if size == "ptr" else size
    return size, size


def layout(struct, width, structs):
    """(size, alignment, {field: (offset, size)}) with natural alignment, as C,
    the CLR's sequential layout and Delphi's {$A8} lay a record out."""
    offset, align, fields = 0, 1, {}
    for name, type_name in struct.fields:
        size, a = type_size_align(type_name, width, structs)
        offset = (offset + a - 1) // a * a
        fields[name] = (offset, size)
        offset += size
        align = max(align, a)
    return (offset + align - 1) // align * align, align, fields


def csharp_interop(text):
    structs = {}
    for name, body in re.findall(r"\[StructLayout\(LayoutKind\.Sequential\)\]\s*(?:(?:public|internal)\s+)?struct (\w+)\s*\{(.*?)\}",
                                  text, re.S):
        fields = []
        for type_name, names in re.findall(r"public\s+(\w+)\s+([\w\s,]+);", body):
            fields += [(n.strip(), type_name) for n in names.split(",")]
        structs[name] = Struct(name, fields)
    functions = []
    for attributes, result, name, params in re.findall(
            r"\[DllImport\(([^\]]*)\)\]\s*(?:(?:public|internal)\s+)?static extern (\w+) (\w+)\(([^)]*)\);", text, re.S):
        entry = re.search(r'EntryPoint\s*=\s*"(\w+)"', attributes)
        f = Function(entry.group(1) if entry else name, result, [], f"{name}({' '.join(params.split())})")
        for param in filter(None, (p.strip() for p in params.split(","))):
            words = param.split()
            f.params.append("&" if words[0] in ("ref", "out") else words[0])
            if words[0] in ("string", "StringBuilder"):
                if "CharSet.Unicode" not in attributes:
                    f.problems.append(f"{name}: a string parameter without CharSet = CharSet.Unicode")
                if not f.name.endswith("W"):
                    f.problems.append(f"{name}: a string parameter to a function that is not the W one")
        functions.append(f)
    return structs, functions


def pascal_interop(text):
    structs = {}
    for name, body in re.findall(r"^\s*(\w+) = record\n(.*?)^\s*end;", text, re.M | re.S):
        fields = []
        for names, type_name in re.findall(r"^\s*([\w\s,]+):\s*(\w+);", body, re.M):
            fields += [(n.strip(), type_name) for n in names.split(",")]
        structs[name] = Struct(name, fields)
    functions = []
    for kind, name, params, result, tail in re.findall(
            r"^(function|procedure) (\w+)(?:\((.*?)\))?(?::\s*(\w+))?;(.*?external[^;]*);", text, re.M | re.S):
        entry = re.search(r"name '(\w+)'", tail)
        f = Function(entry.group(1) if entry else name, result or "void", [], f"{name}({' '.join(params.split())})")
        if "stdcall" not in tail:
            f.problems.append(f"{name}: not stdcall, as every Win32 function is")
        for group in filter(None, (g.strip() for g in params.split(";"))):
            names, type_name = (part.strip() for part in group.rsplit(":", 1))
            words = names.replace(",", " ").split()
            modifier = words[0] if words[0] in ("var", "out", "const") else ""
            if modifier == "const" and type_name not in PRIMITIVE:
                f.problems.append(f"{name}: a const parameter of type {type_name}, passed as the compiler likes")
            idents = words[1:] if modifier else words
            f.params += ["&" if modifier in ("var", "out") else type_name] * len(idents)
        functions.append(f)
    return structs, functions
