"""Widget trees of the forms and their output as Qt Designer .ui documents.

A form is a tree of W nodes. Each node holds its properties by name; the .ui writer emits them in
one fixed order (the order uic then follows in setupUi), so a description only says which values a
widget has, never in which order they are applied.
"""

from dataclasses import dataclass
from xml.sax.saxutils import escape


@dataclass(frozen=True)
class Font:
    """A font that sets exactly the attributes that are not None."""
    size: int = None
    bold: bool = None
    italic: bool = None
    antialias: bool = False

    def xml(self):
        out = []
        if self.size is not None:
            out.append(f"<pointsize>{self.size}</pointsize>")
        if self.bold is not None:
            out.append(f"<bold>{str(self.bold).lower()}</bold>")
        if self.italic is not None:
            out.append(f"<italic>{str(self.italic).lower()}</italic>")
        if self.antialias:
            out.append("<stylestrategy>PreferAntialias</stylestrategy>")
        return "<font>" + "".join(out) + "</font>"


ALIGN = {
    "left": "Qt::AlignLeft|Qt::AlignVCenter",
    "right": "Qt::AlignRight|Qt::AlignVCenter",
    "centre": "Qt::AlignCenter",
    "left top": "Qt::AlignLeft|Qt::AlignTop",
    "left bottom": "Qt::AlignLeft|Qt::AlignBottom",
    "right bottom": "Qt::AlignRight|Qt::AlignBottom",
    "centre bottom": "Qt::AlignHCenter|Qt::AlignBottom",
    "centre top": "Qt::AlignHCenter|Qt::AlignTop",
    "both": "Qt::AlignLeft|Qt::AlignRight|Qt::AlignVCenter",
}

# The order in which properties are written (and so applied by setupUi).
ORDER = [
    "enabled", "geometry", "visible", "sizePolicy", "minimumSize", "font", "mouseTracking",
    "focusPolicy", "layoutDirection", "styleSheet", "inputMethodHints", "inputMask", "text",
    "textFormat", "pixmap", "scaledContents", "maxLength", "frame", "alignment", "readOnly",
    "openExternalLinks", "maximum", "value", "checked", "title", "currentIndex", "windowTitle",
]
TRANSLATED = {"text", "inputMask", "title", "windowTitle"}
BOOLS = {"enabled", "visible", "readOnly", "scaledContents", "openExternalLinks", "frame",
         "mouseTracking", "checked"}
INTS = {"maxLength", "maximum", "value", "currentIndex"}
ENUMS = {"textFormat": "Qt::", "layoutDirection": "Qt::", "focusPolicy": "Qt::"}


class W:
    """One named widget: class, object name, properties, combo items, tab title, children."""

    def __init__(self, cls, name, items=None, title=None, **props):
        self.cls = cls
        self.name = name
        self.items = items
        self.title = title
        self.props = {}
        self.children = []
        self.set(**props)

    def set(self, **props):
        for key, value in props.items():
            if key not in ORDER:
                raise KeyError(f"{self.name}: unknown property {key}")
            if value is None:
                self.props.pop(key, None)
            else:
                self.props[key] = value
        return self

    def add(self, *children):
        self.children.extend(children)
        return self

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()


def _value_xml(key, value):
    if key in TRANSLATED:
        return "<string/>" if value == "" else f"<string>{escape(value)}</string>"
    if key == "styleSheet":
        return f'<string notr="true">{escape(value)}</string>'
    if key in BOOLS:
        return f"<bool>{str(value).lower()}</bool>"
    if key in INTS:
        return f"<number>{value}</number>"
    if key == "geometry":
        x, y, w, h = value
        return f"<rect><x>{x}</x><y>{y}</y><width>{w}</width><height>{h}</height></rect>"
    if key == "minimumSize":
        return f"<size><width>{value[0]}</width><height>{value[1]}</height></size>"
    if key == "sizePolicy":
        h, v = value
        return (f'<sizepolicy hsizetype="{h}" vsizetype="{v}">'
                "<horstretch>0</horstretch><verstretch>0</verstretch></sizepolicy>")
    if key == "font":
        return value.xml()
    if key == "alignment":
        return f"<set>{ALIGN.get(value, value)}</set>"
    if key == "inputMethodHints":
        return f"<set>Qt::{value}</set>"
    if key in ENUMS:
        return f"<enum>{ENUMS[key]}{value}</enum>"
    if key == "pixmap":
        return f'<pixmap resource="lumetconfig2.qrc">{escape(value)}</pixmap>'
    raise KeyError(key)


def _widget_xml(w, depth, out, raise_order=()):
    pad = " " * depth
    out.append(f'{pad}<widget class="{w.cls}" name="{w.name}">')
    for key in sorted(w.props, key=ORDER.index):
        out.append(f'{pad} <property name="{key}">{_value_xml(key, w.props[key])}</property>')
    if w.title is not None:
        out.append(f'{pad} <attribute name="title">{_value_xml("title", w.title)}</attribute>')
    for item in w.items or ():
        out.append(f'{pad} <item><property name="text">{_value_xml("text", item)}</property></item>')
    for child in w.children:
        _widget_xml(child, depth + 1, out)
    for name in raise_order:
        out.append(f"{pad} <zorder>{name}</zorder>")
    out.append(f"{pad}</widget>")


def ui_document(top, raise_order=(), tab_order=()):
    """The .ui document of the form whose top-level node is `top`."""
    out = ['<?xml version="1.0" encoding="UTF-8"?>', '<ui version="4.0">', f" <class>{top.name}</class>"]
    _widget_xml(top, 1, out, raise_order)
    out.append(" <customwidgets>")
    out.append("  <customwidget><class>ORVComboBox</class><extends>QComboBox</extends>"
               "<header>ORVComboBox.h</header></customwidget>")
    out.append(" </customwidgets>")
    if tab_order:
        out.append(" <tabstops>")
        out.extend(f"  <tabstop>{name}</tabstop>" for name in tab_order)
        out.append(" </tabstops>")
    out.append(" <resources/>")
    out.append(" <connections/>")
    out.append("</ui>")
    return "\n".join(out) + "\n"
