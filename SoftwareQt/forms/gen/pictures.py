"""SVG sources of the device pictures, the two LEDs and the window icon.

A device picture is drawn from its form: the generator knows where each white caption and each status
label lands on the picture, so it puts a dark patch and the matching connector under every caption and
a light plate under the longest run-time text of every status label that lies on the picture's body
(the fallback picture has a pale body instead, which holds its status texts and shows no empty plate
while they are hidden). The rest of the panel gets furniture
that fits the kind of box (connector fields on routers, key rows on control panels, vents elsewhere).
No picture carries a name or a logo.
"""

from uiform import ALIGN
from panels import PICTURES, IMAGES

import math

CONTAINER = (0, 0, 709, 470)
CHAR_W, LINE_H = 9, 16  # a bold 11 pt caption, roughly

# Advance widths of the printable ASCII characters (from the space on) in 1/1000 em, regular and bold,
# of the family the forms' texts are drawn in (Liberation Sans, with Helvetica's metrics); its
# ascent and descent in em.
_ADVANCES = {
    False: (
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556, 556,
    556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667, 611, 778, 722, 278,
    500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469,
    556, 333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556, 556, 556, 333, 500,
    278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584,
    ),
    True: (
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556, 556,
    556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611, 975, 722, 722, 722, 722, 667, 611, 778, 722, 278,
    556, 722, 611, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584,
    556, 333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611, 611, 611, 389, 556,
    333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584,
    ),
}
ASCENT, DESCENT = 0.905, 0.212

# The texts a status label on a picture shows at run time, by the end of its name: the link state.
# The other status labels keep the text they are built with.
RUNTIME_TEXTS = [("LanStatusLabel", ("Connected", "Disconnected"))]
# The margin of a plate around the text it carries. A text gets a plate where more than a letter of
# it, and at least half its height, lies on the body: a text that only touches the body's edge sits
# on the window's background, and a plate there would be a sliver of blank field.
PLATE_PAD_X, PLATE_PAD_Y = 4, 2
PLATE_MIN_WIDTH_ON_BODY = 8
# The fallback picture stands for an unknown device and for none: a pale body, on which its status
# texts read without plates, so that neither state shows empty fields.
FALLBACK_FORM = "UnknownUi"


def _intersect(a, b):
    x1, y1 = max(a[0], b[0]), max(a[1], b[1])
    x2, y2 = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    return (x1, y1, x2 - x1, y2 - y1) if x2 > x1 and y2 > y1 else None


def _inflate(r, d):
    return (r[0] - d, r[1] - d, r[2] + 2 * d, r[3] + 2 * d)


def _flags(widget):
    return ALIGN.get(widget.props.get("alignment", "left"), widget.props.get("alignment", "left"))


def _aligned(rect, size, flags):
    """Where a box of `size` sits inside `rect` under the alignment flags (as QStyle::alignedRect)."""
    x, y, w, h = rect
    bw, bh = size
    if "AlignHCenter" in flags or "AlignCenter" in flags:
        bx = x + int((w - bw) / 2)
    elif "AlignRight" in flags and "AlignLeft" not in flags:
        bx = x + w - bw
    else:
        bx = x
    if "AlignTop" in flags:
        by = y
    elif "AlignBottom" in flags:
        by = y + h - bh
    else:
        by = y + int((h - bh) / 2)
    return (bx, by, bw, bh)


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.parts = []

    def add(self, text):
        self.parts.append(text)

    def rect(self, r, fill, rx=0, stroke=None, opacity=None):
        extra = f' stroke="{stroke}" stroke-width="1"' if stroke else ""
        extra += f' opacity="{opacity}"' if opacity is not None else ""
        self.add(f'<rect x="{r[0]}" y="{r[1]}" width="{r[2]}" height="{r[3]}" rx="{rx}" fill="{fill}"{extra}/>')

    def circle(self, cx, cy, radius, fill, stroke=None):
        extra = f' stroke="{stroke}" stroke-width="1"' if stroke else ""
        self.add(f'<circle cx="{cx}" cy="{cy}" r="{radius}" fill="{fill}"{extra}/>')

    def svg(self, defs=""):
        return (f'<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" width="{self.width}" '
                f'height="{self.height}" viewBox="0 0 {self.width} {self.height}">\n<defs>{defs}</defs>\n'
                + "\n".join(self.parts) + "\n</svg>\n")


DEFS = (
    '<linearGradient id="body" x1="0" y1="0" x2="0" y2="1">'
    '<stop offset="0" stop-color="#3a3f47"/><stop offset="0.08" stop-color="#2a2e35"/>'
    '<stop offset="1" stop-color="#1b1e23"/></linearGradient>'
    '<linearGradient id="pale" x1="0" y1="0" x2="0" y2="1">'
    '<stop offset="0" stop-color="#eef0f3"/><stop offset="1" stop-color="#c9ced5"/></linearGradient>'
    '<linearGradient id="metal" x1="0" y1="0" x2="0" y2="1">'
    '<stop offset="0" stop-color="#e4e7eb"/><stop offset="1" stop-color="#8d949c"/></linearGradient>'
    '<radialGradient id="bnc" cx="0.4" cy="0.35" r="0.7">'
    '<stop offset="0" stop-color="#f2f2f2"/><stop offset="1" stop-color="#7b8088"/></radialGradient>'
)


# Connectors, each drawn with its top-left corner at (x, y); (width, height, drawing function).
def _rj45(c, x, y):
    c.rect((x, y, 18, 15), "url(#metal)", 1)
    c.rect((x + 2, y + 2, 14, 11), "#0b0c0e")
    c.rect((x + 6, y + 11, 6, 3), "#0b0c0e")
    c.rect((x + 3, y + 3, 3, 2), "#58c95b")
    c.rect((x + 12, y + 3, 3, 2), "#e2a93b")


def _bnc(c, x, y):
    c.circle(x + 9, y + 9, 9, "url(#bnc)", "#555a61")
    c.circle(x + 9, y + 9, 5, "#1a1c20")
    c.circle(x + 9, y + 9, 1.5, "#d9c27a")


def _hdmi(c, x, y):
    c.add(f'<polygon points="{x},{y} {x + 24},{y} {x + 24},{y + 6} {x + 20},{y + 10} {x + 4},{y + 10} {x},{y + 6}" '
          'fill="url(#metal)" stroke="#50555c" stroke-width="1"/>')
    c.rect((x + 4, y + 3, 16, 3), "#0b0c0e")


def _usb(c, x, y):
    c.rect((x, y, 16, 8), "url(#metal)", 1, "#50555c")
    c.rect((x + 2, y + 2, 12, 3), "#10306a")


def _audio(c, x, y):
    c.circle(x + 6, y + 6, 6, "url(#bnc)", "#555a61")
    c.circle(x + 6, y + 6, 2.5, "#0b0c0e")


def _card(c, x, y):
    c.rect((x, y, 26, 5), "#0b0c0e", 1, "#6a717a")


def _led(colour):
    def draw(c, x, y):
        c.circle(x + 4, y + 4, 4, "#121417", "#5c636b")
        c.circle(x + 4, y + 4, 2.5, colour)
    return draw


CONNECTORS = [  # keyword in the caption -> (width, height, drawing)
    ("hdmi", (24, 10, _hdmi)), ("sdi", (18, 18, _bnc)), ("ref", (18, 18, _bnc)), ("loop", (18, 18, _bnc)),
    ("usb", (16, 8, _usb)), ("lan", (18, 15, _rj45)), ("eth", (18, 15, _rj45)), ("control", (18, 15, _rj45)),
    ("media", (18, 15, _rj45)), ("audio", (12, 12, _audio)), ("card", (26, 5, _card)),
    ("ready", (8, 8, _led("#c98a2a"))),
]
# A "Power" caption gets no LED of its own: the form's LED overlay (mImagePowerStatusLED) is the
# power LED, and the picture only gives it its socket, where the overlay goes.


def _connector_for(text):
    lowered = text.lower()
    for keyword, connector in CONNECTORS:
        if keyword in lowered:
            return connector
    return None


def _text_box(widget):
    lines = widget.props["text"].split("\n")
    scale = widget.props["font"].size / 11 if "font" in widget.props else 1
    size = (int(max(len(line.strip()) for line in lines) * CHAR_W * scale) + 2, int(len(lines) * LINE_H * scale))
    box = _aligned(widget.props["geometry"], size, _flags(widget))
    return _intersect(box, widget.props["geometry"]) or box


def text_width(text, pixel_size, bold=False):
    advances = _ADVANCES[bool(bold)]
    return sum(advances[ord(ch) - 32] if 32 <= ord(ch) < 127 else 1000 for ch in text) * pixel_size / 1000


def _runtime_texts(widget):
    for suffix, texts in RUNTIME_TEXTS:
        if widget.name.endswith(suffix):
            return texts
    return (widget.props["text"],)


def _status_text_box(widget):
    """The box of a status label's longest run-time text, where the label's alignment puts it."""
    font = widget.props.get("font")
    size = font.size if font is not None and font.size else 11
    bold = bool(font is not None and font.bold)
    width = math.ceil(max(text_width(text, size, bold) for text in _runtime_texts(widget)))
    height = math.ceil((ASCENT + DESCENT) * size)
    return _aligned(widget.props["geometry"], (width, height), _flags(widget))


def _plate(text_box, body):
    """The plate under a status text on the body: the text's box with a margin, inside the body;
    None where the text hardly reaches the body."""
    on_body = _intersect(text_box, body)
    if not on_body or on_body[2] < PLATE_MIN_WIDTH_ON_BODY or 2 * on_body[3] < text_box[3]:
        return None
    x, y, w, h = text_box
    return _intersect((x - PLATE_PAD_X, y - PLATE_PAD_Y, w + 2 * PLATE_PAD_X, h + 2 * PLATE_PAD_Y), body)


def _connector_place(box, flags, size, body, avoid):
    """Beside the caption, on the side its alignment leaves open (above it for centred captions),
    inside the body and clear of the other captions and the status labels."""
    w, h = size
    x, y, bw, bh = box
    if "AlignHCenter" in flags or "AlignCenter" in flags:
        candidates = [(x + (bw - w) // 2, y - h - 6), (x + (bw - w) // 2, y + bh + 6)]
    elif "AlignRight" in flags and "AlignLeft" not in flags:
        candidates = [(x - w - 8, y + (bh - h) // 2), (x + bw + 8, y + (bh - h) // 2)]
    else:
        candidates = [(x + bw + 8, y + (bh - h) // 2), (x - w - 8, y + (bh - h) // 2)]
    for cx, cy in candidates:
        spot = (cx, cy, w, h)
        if _intersect(spot, body) == spot and not any(_intersect(spot, z) for z in avoid):
            return cx, cy
    return None


def _furniture(form_name, body, pale=False):
    """(box, drawing) of the decoration that suits the kind of device."""
    x, y, w, h = body
    items = []
    if form_name.startswith("Veskar") and "CP" not in form_name:
        rows = 4 if "6464" in form_name else 2
        for row in range(rows):
            for col in range((w - 120) // 24):
                bx, by = x + 60 + col * 24, y + 22 + row * (h - 44) // max(rows, 1)
                items.append(((bx, by, 18, 18), _bnc))
    elif form_name.startswith("VeskarCP"):
        for row in range(3):
            for col in range((w - 200) // 30):
                bx, by = x + 110 + col * 30, y + 20 + row * 26
                lit = (row + col) % 5 == 0
                items.append(((bx, by, 24, 16), _key("#e8b43a" if lit else "#4b525b")))
    else:
        for row in range(max(0, (h - 30) // 10)):
            vent = _pale_vent if pale else _vent
            items.append(((x + 14, y + 16 + row * 10, 36, 4), vent))
            items.append(((x + w - 50, y + 16 + row * 10, 36, 4), vent))
    return items


def _key(colour):
    def draw(c, x, y):
        c.rect((x, y, 24, 16), colour, 3, "#1a1c20")
    return draw


def _vent(c, x, y):
    c.rect((x, y, 36, 4), "#0f1114", 2)


def _pale_vent(c, x, y):
    c.rect((x, y, 36, 4), "#9aa1aa", 2)


def _screws(c, body):
    x, y, w, h = body
    for sx, sy in ((x + 8, y + 8), (x + w - 8, y + 8), (x + 8, y + h - 8), (x + w - 8, y + h - 8)):
        c.circle(sx, sy, 3.5, "url(#metal)", "#30343a")
        c.add(f'<path d="M{sx - 2} {sy} H{sx + 2}" stroke="#30343a" stroke-width="1"/>')


def device_svg(form, label, name):
    width, height = PICTURES[name]
    origin = _aligned(label.props["geometry"], (width, height), _flags(label))
    shown = _intersect(_intersect(origin, label.props["geometry"]) or origin, CONTAINER)

    def local(r):
        return (r[0] - origin[0], r[1] - origin[1], r[2], r[3])

    body = _inflate(local(shown), -3)
    pale = form.name == FALLBACK_FORM
    c = Canvas(width, height)
    c.rect(body, "url(#pale)" if pale else "url(#body)", 8, "#7d848d" if pale else "#0c0d10")
    c.rect((body[0] + 4, body[1] + 3, body[2] - 8, 2), "#5b616a", 1, opacity=0.6)

    children = [w for w in form.top.children if w.cls == "QLabel" and w is not label]
    captions = [w for w in children if "color: white" in w.props.get("styleSheet", "") and w.props.get("text")]
    statuses = [w for w in children if w not in captions and "Status" in w.name and "text" in w.props
                and "pixmap" not in w.props]
    zones = [_inflate(local(_text_box(w)), 10) for w in captions] + [local(w.props["geometry"]) for w in statuses]

    for box, draw in _furniture(form.name, body, pale):
        if _intersect(box, body) == box and not any(_intersect(box, z) for z in zones):
            draw(c, box[0], box[1])
    _screws(c, body)

    for w in statuses:
        plate = None if pale else _plate(local(_status_text_box(w)), body)
        if plate:
            c.rect(plate, "#e9ebee", 3, "#b9bec5")
    patches = {w.name: _inflate(local(_text_box(w)), 3) for w in captions}
    taken = list(patches.values()) + [local(w.props["geometry"]) for w in statuses]
    for w in captions:
        c.rect(patches[w.name], "#0e1013", 3, "#4a515c")
        connector = _connector_for(w.props["text"])
        if connector:
            cw, ch, draw = connector
            avoid = [z for z in taken if z != patches[w.name]]
            place = _connector_place(patches[w.name], _flags(w), (cw, ch), body, avoid)
            if place:
                draw(c, *place)
                taken.append((place[0], place[1], cw, ch))
    for w in form.top.children:
        if w.name == "mImagePowerStatusLED":
            lx, ly, lw, lh = local(w.props["geometry"])
            c.circle(lx + lw / 2, ly + lh / 2, lw / 2 + 2, "#121417", "#5c636b")
    return c.svg(DEFS)


def led_svg(name):
    width, height = PICTURES[name]
    c = Canvas(width, height)
    defs = ('<radialGradient id="glow" cx="0.4" cy="0.35" r="0.65">'
            '<stop offset="0" stop-color="#eaffd8"/><stop offset="0.45" stop-color="#5fe04a"/>'
            '<stop offset="1" stop-color="#1f6a1a"/></radialGradient>')
    c.add(f'<ellipse cx="{width / 2}" cy="{height / 2}" rx="{width / 2 - 0.5}" ry="{height / 2 - 0.5}" '
          'fill="url(#glow)" stroke="#174d14" stroke-width="1"/>')
    return c.svg(defs)


def icon_svg():
    c = Canvas(512, 512)
    defs = ('<linearGradient id="bg" x1="0" y1="0" x2="0" y2="1">'
            '<stop offset="0" stop-color="#3f7fd0"/><stop offset="1" stop-color="#173f7a"/></linearGradient>'
            + DEFS)
    c.rect((16, 16, 480, 480), "url(#bg)", 96)
    c.rect((86, 190, 340, 150), "url(#body)", 18, "#0c0d10")
    for i in range(4):
        _bnc_big(c, 130 + i * 62, 240)
    c.rect((118, 300, 60, 10), "#58c95b", 5)
    c.rect((200, 300, 192, 10), "#0f1114", 5)
    for i, r in enumerate((60, 100, 140)):
        c.add(f'<path d="M{256 - r} {150 - i * 4} A{r} {r} 0 0 1 {256 + r} {150 - i * 4}" fill="none" '
              f'stroke="#ffffff" stroke-opacity="{0.9 - i * 0.25}" stroke-width="14" stroke-linecap="round"/>')
    return c.svg(defs)


def _bnc_big(c, x, y):
    c.circle(x + 20, y + 20, 22, "url(#bnc)", "#555a61")
    c.circle(x + 20, y + 20, 12, "#1a1c20")
    c.circle(x + 20, y + 20, 3, "#d9c27a")


def picture_svgs(forms):
    """File name -> SVG text of every picture of the resource set."""
    svgs = {}
    for form in forms:
        for name, label in form.pictures():
            if name in PICTURES and label.name == "mImageMainLabel" and name not in svgs:
                svgs[name] = device_svg(form, label, name)
    svgs["ledgreen.png"] = led_svg("ledgreen.png")
    svgs["ledgreendown.png"] = led_svg("ledgreendown.png")
    svgs["icon.png"] = icon_svg()
    missing = set(PICTURES) - set(svgs)
    if missing:
        raise SystemExit(f"no drawing for {sorted(missing)}")
    assert all(IMAGES not in name for name in svgs)
    return svgs
