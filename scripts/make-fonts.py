#!/usr/bin/python3
"""Makes the program's font files from Debian's freely licensed fonts.

Run with Debian's /usr/bin/python3, which has the fontforge module (package python3-fontforge).

    make-fonts.py OUTPUT_FOLDER SANS_REGULAR SANS_BOLD MATERIAL_ICONS FONT_AWESOME

- nimbus_sans_l_regular.ttf, nimbus_sans_l_bold.ttf: Nimbus Sans (fonts-urw-base35), turned
  into TrueType outlines.
- material_icons.ttf: Material Icons (fonts-material-design-icons-iconfont) as it is; it holds
  the icon code points the screens use (U+E88E information, U+E037 play and so on).
- faticons_normal.ttf: a small icon font of Font Awesome glyphs (fonts-font-awesome) placed at
  the private-use code points the toolkit draws: U+E00B disclosure, U+E013 drag handle,
  U+E016 back arrow, U+E01B check mark.
"""

import os
import shutil
import sys


def _import_fontforge():
    # The module greets on the standard streams when it loads; the build log needs none of it.
    sys.stdout.flush()
    sys.stderr.flush()
    saved = [os.dup(1), os.dup(2)]
    with open(os.devnull, "w") as null:
        os.dup2(null.fileno(), 1)
        os.dup2(null.fileno(), 2)
        try:
            import fontforge as module
        finally:
            os.dup2(saved[0], 1)
            os.dup2(saved[1], 2)
            for descriptor in saved:
                os.close(descriptor)
    return module


fontforge = _import_fontforge()

# Code point in faticons_normal.ttf -> code point of the Font Awesome glyph placed there.
FATICONS = {
    0xE00B: 0xF054,  # chevron right: a row leads on to more
    0xE013: 0xF0C9,  # three bars: the handle rows are dragged by
    0xE016: 0xF053,  # chevron left: back, or fold a panel away
    0xE01B: 0xF00C,  # check mark
}


def quiet_open(path):
    # fontforge reports harmless oddities of the source fonts (glyph names that do not match
    # their code points) on stderr while it reads them; keep the build log clean.
    sys.stderr.flush()
    saved = os.dup(2)
    with open(os.devnull, "w") as null:
        os.dup2(null.fileno(), 2)
        try:
            return fontforge.open(path)
        finally:
            os.dup2(saved, 2)
            os.close(saved)


def write_atomically(font, path, flags=()):
    # A build interrupted half-way must not leave a file that looks finished.
    temporary = path + ".part.ttf"
    font.generate(temporary, flags=flags)
    os.replace(temporary, path)


def make_sans(source, path):
    font = quiet_open(source)
    font.layers[font.activeLayer].is_quadratic = True
    write_atomically(font, path)
    font.close()


def make_faticons(source, path):
    font = quiet_open(source)
    for target, origin in FATICONS.items():
        font.selection.select(("unicode",), origin)
        font.copy()
        font.createChar(target, "uni%04X" % target)
        font.selection.select(("unicode",), target)
        font.paste()
    keep = [".notdef"] + [font[target].glyphname for target in FATICONS]
    for glyph in list(font.glyphs()):
        if glyph.glyphname not in keep:
            font.removeGlyph(glyph)
    font.fontname = "Faticons-Regular"
    font.familyname = "Faticons"
    font.fullname = "Faticons Regular"
    font.copyright = (font.copyright or "") + " Glyphs from Font Awesome 4.7 (SIL OFL 1.1)."
    write_atomically(font, path)
    font.close()


def main(arguments):
    if len(arguments) != 6:
        sys.stderr.write(__doc__)
        return 2
    output, sans_regular, sans_bold, material, awesome = arguments[1:]
    os.makedirs(output, exist_ok=True)
    # The fonts' timestamps come from here, so the same inputs give the same files.
    os.environ.setdefault("SOURCE_DATE_EPOCH", "1577836800")
    make_sans(sans_regular, os.path.join(output, "nimbus_sans_l_regular.ttf"))
    make_sans(sans_bold, os.path.join(output, "nimbus_sans_l_bold.ttf"))
    make_faticons(awesome, os.path.join(output, "faticons_normal.ttf"))
    temporary = os.path.join(output, "material_icons.ttf.part")
    shutil.copyfile(material, temporary)
    os.replace(temporary, os.path.join(output, "material_icons.ttf"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
