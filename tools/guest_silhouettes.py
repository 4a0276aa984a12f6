#!/usr/bin/env python3
"""Draws the guest silhouettes: one black SVG per catalogue species, a 0 0 100 100 view box and
a few ellipses and paths, in ui/img/guests, with SOURCES.json. Shapes follow the species' group
and a few telling words of its code; sizes vary by a hash of the code, so no two look alike.
Run from the repository root after the catalogue changes."""
import hashlib, json, os, re, sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROW = re.compile(r'\{"([a-z0-9_]+)", "[^"]*", "[^"]*", "([^"]*)", (\d), W::(\w+), G::(\w+),')

def rows():
    text = open(os.path.join(ROOT, "core/gamification/fire_species.cpp"), encoding="utf-8").read()
    return [m.groups() for m in ROW.finditer(text)]

def jitter(code, i, lo, hi):
    h = hashlib.sha256(f"{code}:{i}".encode()).digest()[0] / 255
    return round(lo + (hi - lo) * h, 1)

def has(code, *words):
    return any(w in code.split("_") or code.endswith(w) for w in words)

def bird(c):
    j = lambda i, a, b: jitter(c, i, a, b)
    if has(c, "owl"):
        return [f'<ellipse cx="50" cy="58" rx="{j(1,24,30)}" ry="{j(2,30,36)}"/>', '<ellipse cx="50" cy="32" rx="22" ry="20"/>',
                '<path d="M30 22 L34 6 L42 18 Z M70 22 L66 6 L58 18 Z"/>', '<path d="M42 92 h6 v-8 h-6 Z M52 92 h6 v-8 h-6 Z"/>']
    if has(c, "mallard", "teal", "goldeneye", "coot", "moorhen", "grebe", "goose", "swan", "loon", "cormorant", "pelican", "duck", "eider", "merganser"):
        neck = j(3, 18, 40) if has(c, "swan", "goose", "loon", "cormorant") else 10
        return [f'<ellipse cx="52" cy="70" rx="{j(1,30,38)}" ry="{j(2,14,18)}"/>',
                f'<path d="M34 66 C 30 {66-neck} 28 {58-neck} 34 {52-neck} L 42 {54-neck} C 40 {60-neck} 42 62 48 66 Z"/>',
                f'<ellipse cx="36" cy="{50-neck}" rx="9" ry="8"/>', f'<path d="M28 {48-neck} L 16 {52-neck} L 28 {54-neck} Z"/>']
    if has(c, "heron", "stork", "crane", "bittern", "flamingo"):
        return ['<ellipse cx="54" cy="44" rx="20" ry="13" transform="rotate(-15 54 44)"/>', '<path d="M38 40 C 30 30 34 18 40 12 L 44 14 C 40 20 38 30 44 38 Z"/>',
                '<ellipse cx="42" cy="12" rx="6" ry="5"/>', f'<path d="M38 10 L {j(4,14,22)} 14 L 38 14 Z"/>', '<path d="M50 54 L 48 94 L 51 94 L 54 56 Z M58 54 L 62 94 L 65 94 L 61 54 Z"/>']
    if has(c, "eagle", "hawk", "falcon", "kite", "buzzard", "harrier", "osprey", "kestrel", "goshawk", "vulture"):
        return [f'<path d="M50 40 C 30 30 14 36 2 {j(1,28,40)} C 20 46 34 50 50 52 C 66 50 80 46 98 {j(2,28,40)} C 86 36 70 30 50 40 Z"/>',
                '<ellipse cx="50" cy="52" rx="9" ry="18"/>', '<ellipse cx="50" cy="34" rx="7" ry="7"/>', '<path d="M44 68 L 50 84 L 56 68 Z"/>']
    # A perching songbird: body, head, tail, beak, legs.
    tail = j(5, 8, 22)
    return [f'<ellipse cx="50" cy="56" rx="{j(1,22,28)}" ry="{j(2,17,21)}" transform="rotate(-12 50 56)"/>',
            f'<ellipse cx="{j(3,30,34)}" cy="38" rx="{j(4,12,15)}" ry="12"/>', f'<path d="M20 36 L {j(6,6,12)} 40 L 20 43 Z"/>',
            f'<path d="M68 58 L {88+tail/4} {60+tail} L {76} {74} Z"/>', '<path d="M44 74 L 42 90 L 45 90 L 48 74 Z M54 74 L 56 90 L 59 90 L 58 74 Z"/>']

def mammal(c, tier):
    j = lambda i, a, b: jitter(c, i, a, b)
    if has(c, "bat", "pipistrelle", "noctule"):
        return ['<path d="M50 40 C 36 26 16 26 4 36 C 12 40 14 50 18 56 C 26 50 36 52 44 60 L 50 52 L 56 60 C 64 52 74 50 82 56 C 86 50 88 40 96 36 C 84 26 64 26 50 40 Z"/>',
                '<ellipse cx="50" cy="46" rx="8" ry="12"/>', '<path d="M44 36 L 43 26 L 48 33 Z M56 36 L 57 26 L 52 33 Z"/>']
    if has(c, "seal", "walrus", "beluga", "dolphin", "whale"):
        return [f'<path d="M8 70 C 20 48 60 40 82 52 C 92 56 96 64 92 70 C 70 76 30 78 8 70 Z"/>', '<path d="M6 70 L 0 60 L 14 66 Z"/>', f'<ellipse cx="84" cy="{j(1,54,58)}" rx="10" ry="9"/>']
    if has(c, "hare", "rabbit"):
        return ['<ellipse cx="46" cy="66" rx="26" ry="20"/>', '<ellipse cx="72" cy="46" rx="12" ry="11"/>',
                f'<ellipse cx="70" cy="20" rx="4.5" ry="{j(1,16,20)}" transform="rotate(-8 70 20)"/>', '<ellipse cx="78" cy="22" rx="4.5" ry="17" transform="rotate(12 78 22)"/>',
                '<circle cx="20" cy="60" r="7"/>', '<path d="M56 80 L 70 90 L 50 90 Z"/>']
    if has(c, "hedgehog"):
        return ['<path d="M12 74 L 16 56 L 10 50 L 20 44 L 18 34 L 30 36 L 34 26 L 44 32 L 52 24 L 58 34 L 70 30 L 70 42 L 82 46 L 78 56 L 90 66 L 86 74 Z"/>', '<ellipse cx="86" cy="70" rx="8" ry="6"/>']
    if has(c, "squirrel", "chipmunk"):
        return ['<ellipse cx="52" cy="64" rx="14" ry="18"/>', '<ellipse cx="56" cy="40" rx="10" ry="10"/>', '<path d="M52 32 L 54 22 L 60 32 Z"/>',
                '<path d="M40 78 C 10 80 8 40 26 30 C 36 26 40 40 30 44 C 22 50 26 66 42 66 Z"/>']
    if has(c, "mouse", "vole", "shrew", "hamster", "lemming", "dormouse", "rat", "mole"):
        return [f'<ellipse cx="50" cy="66" rx="{j(1,22,28)}" ry="{j(2,14,17)}"/>', '<ellipse cx="74" cy="60" rx="10" ry="9"/>', '<circle cx="70" cy="48" r="6"/>',
                '<path d="M28 70 C 16 74 8 70 2 62 L 4 60 C 10 66 16 68 28 66 Z"/>']
    horns = ''
    if has(c, "deer", "moose", "elk", "reindeer", "roe"):
        horns = '<path d="M74 30 L 70 8 L 73 8 L 76 20 L 82 6 L 85 7 L 78 30 Z"/>'
    elif has(c, "goat", "ibex", "bison", "aurochs", "saiga", "sheep", "mouflon"):
        horns = '<path d="M72 32 C 70 18 78 12 86 14 C 80 18 78 24 78 32 Z"/>'
    leg = j(1, 16, 26) if tier >= 3 else j(1, 10, 16)
    body_rx = j(2, 24, 32)
    ear = '<path d="M70 34 L 72 20 L 78 32 Z"/>' if not horns else ''
    tail = f'<path d="M{50-body_rx+2} 52 C {38-body_rx} 50 {36-body_rx} 64 {40-body_rx} 72 L {44-body_rx} 70 C {42-body_rx} 64 {44-body_rx} 58 {52-body_rx} 58 Z"/>'
    y = 84 - leg
    return [f'<ellipse cx="48" cy="{y-12}" rx="{body_rx}" ry="{j(3,12,16)}"/>', f'<ellipse cx="76" cy="{y-26}" rx="{j(4,9,12)}" ry="{j(5,8,10)}"/>',
            f'<path d="M66 {y-20} L 72 {y-34} L 80 {y-30} L 72 {y-14} Z"/>',
            f'<path d="M{30} {y-6} h6 v{leg+8} h-6 Z M{40} {y-4} h6 v{leg+8} h-6 Z M{56} {y-4} h6 v{leg+8} h-6 Z M{64} {y-6} h6 v{leg+8} h-6 Z"/>',
            tail, ear + horns.replace('30', str(y - 30)) if horns else ear]

def insect(c):
    j = lambda i, a, b: jitter(c, i, a, b)
    if has(c, "butterfly", "swallowtail", "admiral", "peacock", "brimstone", "apollo", "moth", "hawkmoth", "cabbage", "blue"):
        return [f'<path d="M50 50 C 34 {j(1,16,26)} 8 {j(2,14,22)} 10 38 C 12 52 30 54 50 52 Z"/>', f'<path d="M50 50 C 66 {j(1,16,26)} 92 {j(2,14,22)} 90 38 C 88 52 70 54 50 52 Z"/>',
                '<path d="M50 52 C 36 56 20 70 28 80 C 36 84 46 68 50 58 Z M50 52 C 64 56 80 70 72 80 C 64 84 54 68 50 58 Z"/>', '<ellipse cx="50" cy="54" rx="3.5" ry="18"/>',
                '<path d="M49 38 L 42 22 L 44 22 L 50 36 Z M51 38 L 58 22 L 56 22 L 50 36 Z"/>']
    return [f'<ellipse cx="50" cy="60" rx="{j(1,14,20)}" ry="{j(2,20,26)}"/>', '<ellipse cx="50" cy="32" rx="10" ry="8"/>',
            '<path d="M36 50 L 16 40 L 16 44 L 36 56 Z M64 50 L 84 40 L 84 44 L 64 56 Z M36 62 L 14 66 L 14 70 L 36 68 Z M64 62 L 86 66 L 86 70 L 64 68 Z M38 74 L 20 88 L 23 90 L 40 78 Z M62 74 L 80 88 L 77 90 L 60 78 Z"/>',
            '<path d="M46 26 L 36 10 L 38 9 L 49 25 Z M54 26 L 64 10 L 62 9 L 51 25 Z"/>']

def amphibian(c):
    j = lambda i, a, b: jitter(c, i, a, b)
    if has(c, "newt", "salamander"):
        return ['<path d="M10 60 C 30 50 60 50 80 56 C 90 58 94 62 90 66 C 70 70 40 68 10 64 Z"/>', '<ellipse cx="84" cy="60" rx="10" ry="7"/>',
                '<path d="M30 58 L 24 74 L 28 74 L 34 60 Z M60 58 L 66 74 L 70 74 L 64 58 Z"/>']
    return [f'<ellipse cx="50" cy="64" rx="{j(1,28,34)}" ry="{j(2,18,22)}"/>', '<circle cx="36" cy="44" r="9"/>', '<circle cx="64" cy="44" r="9"/>',
            '<path d="M22 72 L 6 90 L 30 86 Z M78 72 L 94 90 L 70 86 Z"/>']

def reptile(c):
    if has(c, "viper", "adder", "snake", "grass_snake", "smooth", "whip"):
        return ['<path d="M10 80 C 30 96 60 90 62 74 C 64 60 36 62 36 48 C 36 34 60 30 74 38 L 78 32 C 60 20 26 26 26 48 C 26 66 54 64 52 74 C 50 84 28 86 14 76 Z"/>', '<ellipse cx="80" cy="34" rx="9" ry="6"/>']
    if has(c, "tortoise", "turtle"):
        return ['<path d="M12 70 C 16 40 84 40 88 70 Z"/>', '<ellipse cx="92" cy="64" rx="8" ry="6"/>', '<path d="M20 70 h8 v10 h-8 Z M70 70 h8 v10 h-8 Z"/>']
    return ['<path d="M4 64 C 20 60 40 56 60 58 C 74 58 86 60 94 64 C 86 68 74 70 60 70 C 40 72 20 68 4 64 Z"/>', '<path d="M36 62 L 28 78 L 32 78 L 40 64 Z M60 62 L 66 78 L 70 78 L 64 64 Z M36 62 L 30 48 L 34 48 L 40 60 Z M60 62 L 68 48 L 72 48 L 64 60 Z"/>']

def fish(c):
    j = lambda i, a, b: jitter(c, i, a, b)
    return [f'<ellipse cx="46" cy="50" rx="{j(1,30,38)}" ry="{j(2,12,20)}"/>', f'<path d="M74 50 L 96 {j(3,30,36)} L 96 {j(4,64,70)} Z"/>',
            f'<path d="M40 40 L 50 {j(5,24,30)} L 58 40 Z"/>']

def other(c):
    if has(c, "snail"):
        return ['<circle cx="56" cy="52" r="22"/>', '<path d="M10 78 C 20 70 70 70 90 78 L 90 82 L 10 82 Z"/>', '<path d="M20 76 L 16 56 L 19 56 L 24 74 Z M26 76 L 26 58 L 29 58 L 30 74 Z"/>']
    if has(c, "spider"):
        return ['<ellipse cx="50" cy="58" rx="16" ry="18"/>', '<circle cx="50" cy="36" r="9"/>',
                '<path d="M36 50 L 10 34 L 8 38 L 34 56 Z M64 50 L 90 34 L 92 38 L 66 56 Z M36 60 L 8 62 L 8 66 L 36 64 Z M64 60 L 92 62 L 92 66 L 64 64 Z M38 68 L 14 86 L 17 89 L 40 72 Z M62 68 L 86 86 L 83 89 L 60 72 Z"/>']
    if has(c, "crayfish", "crab"):
        return ['<ellipse cx="50" cy="60" rx="26" ry="14"/>', '<path d="M26 54 C 10 44 8 30 18 26 C 26 30 24 40 30 50 Z M74 54 C 90 44 92 30 82 26 C 74 30 76 40 70 50 Z"/>',
                '<path d="M34 68 L 24 84 L 28 84 L 38 70 Z M66 68 L 76 84 L 72 84 L 62 70 Z"/>']
    return ['<ellipse cx="50" cy="60" rx="26" ry="22"/>', '<circle cx="50" cy="32" r="12"/>']

def folk(c):
    j = lambda i, a, b: jitter(c, i, a, b)
    if c == "firebird":
        return ['<ellipse cx="44" cy="44" rx="18" ry="12"/>', '<ellipse cx="26" cy="34" rx="8" ry="7"/>', '<path d="M18 32 L 8 34 L 18 37 Z"/>',
                '<path d="M24 28 L 22 16 L 28 26 L 30 14 L 32 27 Z"/>', '<path d="M58 44 C 76 40 92 52 98 72 C 86 62 76 60 66 62 C 80 70 86 82 84 96 C 74 80 64 70 54 56 Z"/>']
    if has(c, "vodyanoy"):
        return ['<ellipse cx="50" cy="62" rx="24" ry="26"/>', '<ellipse cx="50" cy="30" rx="16" ry="13"/>', '<path d="M30 70 C 24 84 16 90 10 92 L 30 92 Z M70 70 C 76 84 84 90 90 92 L 70 92 Z"/>',
                '<path d="M40 40 C 40 56 60 56 60 40 Z"/>']
    hat = f'<path d="M{j(1,30,36)} 22 L 50 {j(2,2,8)} L {j(3,64,70)} 22 Z"/>' if has(c, "wanderer", "domovoy", "bannik", "koschei", "baba", "yaga") else '<path d="M34 20 C 36 6 64 6 66 20 Z"/>'
    return [hat, '<ellipse cx="50" cy="26" rx="11" ry="11"/>', f'<path d="M34 36 C 30 52 {j(4,24,30)} 80 {j(5,20,26)} 94 L {j(6,74,80)} 94 C 72 80 70 52 66 36 Z"/>',
            '<path d="M36 40 L 22 64 L 26 66 L 40 46 Z M64 40 L 78 64 L 74 66 L 60 46 Z"/>']

def shapes(code, tier, group):
    if group == "bird": return bird(code)
    if group == "mammal": return mammal(code, tier)
    if group == "insect": return insect(code)
    if group == "amphibian": return amphibian(code)
    if group == "reptile": return reptile(code)
    if group == "fish": return fish(code)
    if group == "folk": return folk(code)
    return other(code)

def main():
    out = os.path.join(ROOT, "ui/img/guests")
    os.makedirs(out, exist_ok=True)
    species = rows()
    if len(species) != 210:
        sys.exit(f"expected 210 species, read {len(species)}")
    images = {}
    for code, latin, tier, _when, group in species:
        body = "".join(s for s in shapes(code, int(tier), group) if s)
        with open(os.path.join(out, f"{code}.svg"), "w", encoding="utf-8") as f:
            f.write(f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100"><g fill="#000">{body}</g></svg>\n')
        images[code] = {"taxon": "—", "source": "hand-drawn", "license": "проект «Лурвен»"}
    about = ("Силуэты гостей нарисованы для проекта «Лурвен» вручную: простые фигуры на поле 0 0 100 100, "
             "залитые чёрным (отметка hand-drawn); это работа проекта, а не рисунки библиотеки общественного "
             "достояния. Ключи — коды видов каталога.")
    with open(os.path.join(out, "SOURCES.json"), "w", encoding="utf-8") as f:
        json.dump({"about": about, "images": images}, f, ensure_ascii=False, indent=1)
        f.write("\n")

main()
