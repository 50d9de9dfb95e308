#!/usr/bin/env python3
"""Writes the seed inputs of each fuzz target (fuzz/corpus/TARGET/seed-N), taken from the unit tests'
cases: command lines of command_line_unittest and service_commands_unittest, version blocks as
module_resource_unittest builds them, wscctl command lines from its usage text."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def utf16(text):
    return text.encode("utf-16-le")


def write(target, seeds):
    folder = os.path.join(here, target)
    os.makedirs(folder, exist_ok=True)
    for i, seed in enumerate(seeds):
        with open(os.path.join(folder, "seed-%d" % i), "wb") as f:
            f.write(seed)


# command_line: the first byte chooses parse (odd) or build (even); the rest is UTF-16LE text.
command_lines = [
    "", " /svc /update",
    '"C:\\Program Files\\Orvik Software\\Orvik\\wsc_relay.exe" /svc /update /av_as /state:on',
    "x /State:ON /state:off", "x /a:b:c", "x /", "x /:v", 'x a""b', 'x ""', 'x "/k:a b"',
    "x\t/a\r\n b  \t c ", 'x "a b /c', "x a/b:c", "x /a\0/b",
    '"/k:a b" /plain:v "/q:say ""hi""" "arg" "with ""quote"""',
    '"C:\\a b\\setupkit.exe" /setupop:update_setup /wait',
]
built = [
    # program, then (option? key value | argument) fields ended by 0xFFFF units
    b"\x00" + utf16("C:\\x.exe") + b"\xff\xff" + b"\x01" + utf16("state") + b"\xff\xff" + utf16("on")
    + b"\xff\xff" + b"\x00" + utf16('two "words"') + b"\xff\xff",
]
write("command_line", [b"\x01" + utf16(t) for t in command_lines] + built)


# service_commands: the relay's text, UTF-16LE, as the product's services write it.
service_commands = [
    '"C:\\x\\wsc_relay.exe" /svc /update /av_as /firewall /state:on /signatures:up_to_date /prot_sub:2',
    "x /svc /register /av_as /firewall", "x /svc /unregister /firewall", "x /svc /make_default /av_as",
    "x /svc /update_settings_subs /av_as /state:3", "x /svc /update_protection_subs /av_as /state:1",
    "x /svc /update /register /av_as /state:on", "x /svc /update /firewall /state:snoozed",
    "x /svc /make_default /firewall", "x /svc /update /av_as /state:on /signatures:bogus /scan_sub:12abc",
]
write("service_commands", [utf16(t) for t in service_commands])


# version_block: the standard layout, field by field.
def pad4(b):
    return b + b"\0" * (-len(b) % 4)


def node(key, type_, value, value_length, children):
    out = pad4(b"\0" * 6 + utf16(key + "\0")) + value
    for child in children:
        out = pad4(out) + child
    return struct.pack("<HHH", len(out), value_length, type_) + out[6:]


def string_node(key, text):
    return node(key, 1, utf16(text + "\0"), len(text) + 1, [])


def version_block(tables):
    var_info = node("VarFileInfo", 1, b"", 0, [node("Translation", 0, bytes([9, 4, 0xB0, 4]), 4, [])])
    return node("VS_VERSION_INFO", 0, b"\0" * 52, 52, [var_info, node("StringFileInfo", 1, b"", 0, tables)])


def table(strings):
    return node("040904b0", 1, b"", 0, strings)


write("version_block", [
    version_block([table([string_node("FileDescription", "x"), string_node("CompanyName", c)])])
    for c in ("ZEL Technologies", "Orvik Software", "Morlen")
] + [version_block([table([string_node("FileDescription", "x")]), table([string_node("companyname", "zel")])])])

# version_resource: a resource section at the image's first byte leading to one of those blocks, as
# module_resource_unittest lays it out (type 16, name 1, language 0x409, the data entry, the block).
def resource_section(block):
    def directory(name, target):
        return struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", name, target)
    section = directory(16, 0x80000000 | 24) + directory(1, 0x80000000 | 48) + directory(0x409, 72)
    return section + struct.pack("<IIII", 88, len(block), 0, 0) + block


write("version_resource", [
    resource_section(version_block([table([string_node("CompanyName", c)])])) for c in ("ZEL", "Orvik Software")
])

# wscctl_args: the arguments as UTF-16LE, each ended by a zero unit.
wscctl = [
    "status --json", "journal --clear", "journal --json", "script show", "script UpdateStatus pending 3",
    "script IWscASStatus.UpdateStatus fail 2 0x80004005", "script Register fail 1 -2147467259",
    "script UpdateStatus delay 100", "script UpdateStatus clear", "script clear", "script forget av",
    "script enforced yes", "service stop", "service enable --demand", "reset", "act av disable --no-wait",
    "act fw launch", "help",
]
write("wscctl_args", [b"".join(utf16(w + "\0") for w in line.split(" ")) for line in wscctl])

# ini_file and setup_ini: documents in the three encodings (UTF-8 with and without its mark, UTF-16 LE and
# BE after theirs), the cases of ini_file_unittest and a setup.ini as the setup program writes it.
setup_ini = (
    "[Common]\r\nGUID={0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}\r\nEdition=14\r\nSubEdition=x\r\n"
    "[product.parts.current]\r\nprogram=Program,2505,1734500000\r\nsetup=Setup,77,1734500001\r\n"
    "[product.parts.latest]\r\nprogram=Program,2506,1734600000\r\n[product.groups]\r\nav=1\r\n"
    "[DelayedInstallation]\r\nNeeded=1\r\nComponents=a,b\r\n"
)
ini_texts = [
    "[s]\r\na=1\r\nb=2\r\n", "[s]\na=1\r\r\n", "[s]\n  key  =  value  \n", "[s]\na=b=c\n", "[s]\n=\n",
    "[Common]\na=1\n[other]\nx=0\n[common]\nb=2\n", "a=1\n\n[s]\nb=2\n", "[a.b.c]\nk=-2147483648\n",
    "[Common]\r\nName=Gr\u00fc\u00dfe \u20ac \U0001D11E\r\nEdition=14\r\n", setup_ini,
]


def encodings(text):
    return [text.encode("utf-8"), b"\xef\xbb\xbf" + text.encode("utf-8"),
            b"\xff\xfe" + text.encode("utf-16-le"), b"\xfe\xff" + text.encode("utf-16-be")]


write("ini_file", [seed for text in ini_texts for seed in encodings(text)] + [b"\xef\xbb\xbf[s]\na=\xc3\x28\n"])
write("setup_ini", encodings(setup_ini) + [t.encode("utf-8") for t in ini_texts])

# dumper_args: the first byte chooses a command line to parse (odd) or arguments to write and parse back
# (even); the command lines of dumper_arguments_unittest.
dumper_lines = [
    '"C:\\Program Files\\Orvik Software\\Orvik\\Vexdump32.exe" --pid 1234 --exception_ptr 0012FF40 '
    '--thread_id 88 --dump_level 1 --handle_data 0 --dump_file "C:\\ProgramData\\x\\log\\unp1.mdmp" '
    '--comment "Cause: a\\b\\"',
    'Vexdump32.exe --comment "" --dump_file d.mdmp --handle_data 1 --dump_level 0 --thread_id 7 '
    '--exception_ptr 00000000 --pid 9',
    'Vexdump32.exe --pid 9 --pid 9', 'Vexdump32.exe --pid "9',
]
write("dumper_args", [b"\x01" + utf16(t) for t in dumper_lines] + [b"\x00" + bytes(range(40))])
