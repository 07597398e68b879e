"""The 25 device panel forms: the shared skeleton, the network tab templates and each form's differences.

Every form is built by `skeleton()` from the same parts (network tabs, Update tab, Info tab, picture
area) and then patched with the values in which it differs. The main window controller finds the
network interface of a widget by the object name of its tab page and the Apply buttons by name, so
the names made here are part of the program's interface.
"""

from uiform import W, Font

TRANSPARENT_EDIT = "QLineEdit { background-color: rgba(0,0,0,0); border: none; } "
GREY_EDIT = "QLineEdit { background-color: rgb(243, 243, 243); }"
CAPTION_STYLE = "font: bold; color: white;"
PLACEHOLDER_IP = "192.168.888.888"
SERIAL_TEXT = "Version: 1.3  Sn: H20981*"

F_SERIAL = Font(11)
F_STATUS = Font(11, bold=False, antialias=True)
F_CAPTION = Font(11, bold=True, antialias=True)
F_MESSAGE = Font(13, bold=False, italic=False)

# Device pictures, LEDs and the window icon: resource file name -> pixel size.
PICTURES = {
    "Unknowna.png": (441, 294),
    "Pelmora.png": (440, 293),
    "drumel_render_toolkit_v3.png": (322, 253),
    "drumel-plus.png": (402, 253),
    "veskar-cp-graphic.png": (670, 253),
    "veskar-cp2-graphic.png": (670, 253),
    "veskar-1604-graphic.png": (670, 253),
    "veskar-1616-graphic.png": (670, 253),
    "veskar-3232-graphic.png": (670, 253),
    "veskar-6464-graphic.png": (670, 253),
    "veskar-1616-12g-graphic.png": (670, 253),
    "veskar-3232-12g-graphic.png": (670, 253),
    "veskar-6464-12g-graphic.png": (670, 253),
    "vimbrel-graphic.png": (441, 253),
    "talvek-1g-hdmi-graphic.png": (300, 253),
    "talvek-1g-sdi-graphic.png": (300, 253),
    "talvek-10g-hdmi-graphic.png": (300, 253),
    "demrak-1g-hdmi-graphic.png": (300, 253),
    "demrak-1g-sdi-graphic.png": (300, 253),
    "sarvel-12gam-graphic.png": (399, 253),
    "talvek-10g2-hdmi-graphic.png": (284, 253),
    "talvek-10g2-sdi-graphic.png": (284, 253),
    "demrak-10g2-hdmi-graphic.png": (284, 253),
    "demrak-10g2-sdi-graphic.png": (284, 253),
    "TALVEK-25-graphic.png": (400, 320),
    "ledgreen.png": (10, 13),
    "ledgreendown.png": (13, 10),
    "icon.png": (512, 512),
}

IMAGES = ":/media/images/"


def link(host, scheme, path, text):
    return (f'<html><head/><body><p><a href="{scheme}://{host}{path}">'
            f'<span style=" text-decoration: underline; color:#0000ff;">{text}</span>'
            "</a></p></body></html>")


# ---------------------------------------------------------------------------------------------------
# Network tab: role -> (class, parent is the group box, properties). Names are "m" + prefix + role.

NET_ROLES = {
    "MacAddressLabel": ("QLabel", False, dict(geometry=(366, 40, 111, 26), alignment="right", text="MAC Address:")),
    "NetworkConfigGroupBox": ("QGroupBox", False, dict(geometry=(10, 10, 355, 151), title="")),
    "GatewayIpLabel": ("QLabel", True, dict(geometry=(0, 80, 111, 26), alignment="right", text="Gateway:")),
    "NetworkConfigApplyPushButton": ("QPushButton", True, dict(geometry=(139, 115, 71, 32), minimumSize=(71, 32),
                                                               styleSheet="", text="Apply")),
    "IpAddressLineEdit": ("QLineEdit", True, dict(geometry=(114, 35, 120, 20), inputMask="", text="")),
    "IpAddressLabel": ("QLabel", True, dict(geometry=(0, 30, 111, 26), alignment="right", text="IP Address:")),
    "GatewayIpLineEdit": ("QLineEdit", True, dict(geometry=(114, 85, 120, 20), inputMask="")),
    "ModeComboBox": ("ORVComboBox", True, dict(geometry=(112, 5, 123, 26))),
    "ModeLabel": ("QLabel", True, dict(geometry=(0, 5, 111, 26), alignment="right", text="IP Address Type:")),
    "SubnetMaskLineEdit": ("QLineEdit", True, dict(geometry=(114, 60, 120, 20), inputMask="")),
    "SubnetMaskLabel": ("QLabel", True, dict(geometry=(0, 55, 111, 26), alignment="right", text="Subnet Mask:")),
    "ModeStatus": ("QLabel", True, dict(geometry=(240, 5, 111, 26), alignment="left", text="Static")),
    "IpAddressStatus": ("QLabel", True, dict(geometry=(240, 31, 111, 26), alignment="left", text=PLACEHOLDER_IP)),
    "SubnetMaskStatus": ("QLabel", True, dict(geometry=(240, 56, 111, 26), alignment="left", text=PLACEHOLDER_IP)),
    "GatewayIpStatus": ("QLabel", True, dict(geometry=(240, 81, 111, 26), alignment="left", text=PLACEHOLDER_IP)),
    "UPnPEnableLabel": ("QLabel", False, dict(geometry=(366, 15, 111, 26), alignment="right", text="UPnP Host:")),
    "UPnPEnableComboBox": ("ORVComboBox", False, dict(geometry=(478, 15, 105, 26))),
    "UPnPEnableStatus": ("QLabel", False, dict(geometry=(585, 15, 76, 26), alignment="left", text="Disabled")),
    "MacAddressLineEdit": ("QLineEdit", False, dict(geometry=(480, 45, 165, 22), styleSheet=GREY_EDIT, readOnly=True,
                                                    inputMask="HH:HH:HH:HH:HH:HH;_", text=":::::")),
    "OpenWebPagePushButton": ("QPushButton", False, dict(geometry=(450, 125, 141, 32), minimumSize=(141, 32),
                                                         text="Open Web Page")),
    # The link-speed row of the 25G receiver's media tabs.
    "SpeedLabel": ("QLabel", True, dict(geometry=(0, 35, 111, 26), alignment="right", text="Speed:")),
    "SpeedComboBox": ("ORVComboBox", True, dict(geometry=(112, 35, 123, 26), minimumSize=(123, 26))),
    "SpeedStatus": ("QLabel", True, dict(geometry=(240, 35, 111, 26), alignment="left", text="25G")),
}
COMBO_ITEMS = {
    "ModeComboBox": ["DHCP", "Static"],
    "UPnPEnableComboBox": ["Enable", "Disable"],
    "SpeedComboBox": ["10G", "10G FEC74", "25G", "25G FEC74", "25G FEC108"],
}
GROUP_ORDER = ["GatewayIpLabel", "NetworkConfigApplyPushButton", "IpAddressLineEdit", "IpAddressLabel",
               "GatewayIpLineEdit", "ModeComboBox", "ModeLabel", "SubnetMaskLineEdit", "SubnetMaskLabel",
               "ModeStatus", "IpAddressStatus", "SubnetMaskStatus", "GatewayIpStatus"]
TAB_ORDERS = {
    "control": ["MacAddressLabel", "NetworkConfigGroupBox", "UPnPEnableLabel", "UPnPEnableComboBox",
                "UPnPEnableStatus", "MacAddressLineEdit", "OpenWebPagePushButton"],
    "media": ["UPnPEnableLabel", "UPnPEnableStatus", "MacAddressLabel", "NetworkConfigGroupBox",
              "UPnPEnableComboBox", "MacAddressLineEdit", "OpenWebPagePushButton"],
    "fallback": ["UPnPEnableLabel", "MacAddressLabel", "MacAddressLineEdit", "UPnPEnableComboBox",
                 "OpenWebPagePushButton", "NetworkConfigGroupBox", "UPnPEnableStatus"],
}
NET_FOCUS = ["ModeComboBox", "IpAddressLineEdit", "SubnetMaskLineEdit", "GatewayIpLineEdit",
             "NetworkConfigApplyPushButton", "UPnPEnableComboBox", "MacAddressLineEdit", "OpenWebPagePushButton"]
UPDATE_INFO_FOCUS = ["mUpdateCurrVersionLineEdit", "mUpdatePushButton", "mInfoNameLineEdit", "mInfoTypeLineEdit",
                     "mInfoAuthenticationLineEdit", "mInfoSafebootLineEdit", "mInfoBootloaderLineEdit",
                     "mInfoSetNamePushButton", "mInfoDisableAuthenticationPushButton"]


def net_widget(prefix, role):
    cls, _, props = NET_ROLES[role]
    return W(cls, f"m{prefix}{role}", items=COMBO_ITEMS.get(role), **props)


def network_tab(prefix="", order="control", group_order=GROUP_ORDER):
    page = W("QWidget", f"m{prefix}NetworkTab", title="")
    for role in TAB_ORDERS[order]:
        widget = net_widget(prefix, role)
        page.add(widget)
        if role == "NetworkConfigGroupBox":
            widget.add(*(net_widget(prefix, r) for r in group_order))
    if prefix:
        page_find(page, f"m{prefix}ModeComboBox").set(minimumSize=(123, 26))
    return page


def page_find(node, name):
    for w in node.walk():
        if w.name == name:
            return w
    raise KeyError(name)


# ---------------------------------------------------------------------------------------------------
# Update and Info tabs.

def update_tab(with_link=True):
    page = W("QWidget", "mUpdateTab", title="Update")
    page.add(
        W("QLineEdit", "mUpdateCurrVersionLineEdit", geometry=(130, 40, 320, 26), styleSheet=TRANSPARENT_EDIT,
          readOnly=True, text="Unknown Version"),
        W("QLabel", "mUpdateCurrVersionLabel", geometry=(4, 40, 121, 26), alignment="right", text="Installed:"),
        W("QProgressBar", "mUpdateProgressProgressBar", geometry=(130, 82, 320, 26), maximum=320, value=0),
        W("QLabel", "mUpdateProgressLabel", geometry=(4, 82, 121, 26), alignment="right", text="Progress:"),
        W("QPushButton", "mUpdatePushButton", geometry=(500, 35, 121, 32), minimumSize=(121, 32), text="Browse..."),
        W("QLabel", "mUpdateProgressMessageLabel", geometry=(130, 108, 521, 26), font=F_MESSAGE, alignment="left",
          text="Update message"))
    if with_link:
        page.add(
            W("QLabel", "mUpdateSofwareDownloadLabel", geometry=(4, 130, 121, 26), alignment="right",
              text="For latest firmware:"),
            W("QLabel", "mUpdateSofwareDownloadLinkLabel", geometry=(130, 130, 320, 26), alignment="left",
              openExternalLinks=True, text=""))
    return page


INFO_ORDERS = {
    "skeleton": ["NameLabel", "NameLineEdit", "TypeLabel", "TypeLineEdit", "SetNamePushButton", "AuthenticationLabel",
                 "AuthenticationLineEdit", "DisableAuthenticationPushButton", "SafebootLabel", "BootloaderLabel",
                 "SafebootLineEdit", "BootloaderLineEdit"],
    "fallback": ["NameLabel", "NameLineEdit", "TypeLabel", "TypeLineEdit", "SetNamePushButton", "AuthenticationLabel",
                 "AuthenticationLineEdit", "DisableAuthenticationPushButton", "SafebootLabel", "SafebootLineEdit",
                 "BootloaderLabel", "BootloaderLineEdit"],
}
INFO_ROLES = {
    "NameLabel": ("QLabel", dict(geometry=(9, 20, 191, 22), alignment="right", text="System Name:")),
    "NameLineEdit": ("QLineEdit", dict(geometry=(210, 20, 165, 22), maxLength=63, text="")),
    "TypeLabel": ("QLabel", dict(geometry=(9, 50, 191, 22), alignment="right", text="Type:")),
    "TypeLineEdit": ("QLineEdit", dict(geometry=(210, 50, 165, 22), styleSheet=TRANSPARENT_EDIT, maxLength=63,
                                       readOnly=True, text="")),
    "SetNamePushButton": ("QPushButton", dict(geometry=(400, 20, 140, 32), minimumSize=(140, 32),
                                              text="Set System Name")),
    "AuthenticationLabel": ("QLabel", dict(geometry=(9, 80, 191, 22), alignment="right", text="Authentication:")),
    "AuthenticationLineEdit": ("QLineEdit", dict(geometry=(210, 80, 165, 22), styleSheet=TRANSPARENT_EDIT,
                                                 readOnly=True, inputMask="", text="Disabled")),
    "DisableAuthenticationPushButton": ("QPushButton", dict(enabled=False, geometry=(400, 80, 140, 32),
                                                            minimumSize=(140, 32), styleSheet="", text="Disable")),
    "SafebootLabel": ("QLabel", dict(geometry=(9, 110, 191, 22), alignment="right", text="Safeboot Version:")),
    "BootloaderLabel": ("QLabel", dict(geometry=(9, 140, 191, 22), alignment="right", text="Bootloader Version:")),
    "SafebootLineEdit": ("QLineEdit", dict(geometry=(210, 110, 165, 22), styleSheet=GREY_EDIT, readOnly=True,
                                           inputMask="", text="")),
    "BootloaderLineEdit": ("QLineEdit", dict(geometry=(210, 140, 165, 22), styleSheet=GREY_EDIT, readOnly=True,
                                             inputMask="", text="")),
}


def info_tab(order="skeleton"):
    page = W("QWidget", "mInfoTab", title="Info")
    for role in INFO_ORDERS[order]:
        cls, props = INFO_ROLES[role]
        page.add(W(cls, f"mInfo{role}", **props))
    return page


# ---------------------------------------------------------------------------------------------------
# Picture area: kinds of label.

def serial(geometry=(20, 250, 671, 20), font=F_SERIAL, text=SERIAL_TEXT):
    return W("QLabel", "mImageSerialNumberLabel", geometry=geometry, font=font, textFormat="AutoText",
             alignment="centre", text=text)


def picture(geometry, pixmap, **extra):
    props = dict(geometry=geometry, sizePolicy=("Preferred", "Preferred"), pixmap=IMAGES + pixmap,
                 scaledContents=False, text="")
    props.update(extra)
    return W("QLabel", "mImageMainLabel", **props)


def status(name, geometry, alignment="left", font=F_STATUS, text="Connected", **extra):
    props = dict(enabled=True, geometry=geometry, font=font, inputMethodHints="ImhNone", textFormat="AutoText",
                 alignment=alignment, text=text)
    if name == "mPelmoraImageUSBStatusLabel":
        props["styleSheet"] = ""
    props.update(extra)
    return W("QLabel", name, **props)


def caption(name, geometry, text, alignment="left", font=F_CAPTION, **extra):
    props = dict(geometry=geometry, font=font, styleSheet=CAPTION_STYLE, textFormat="AutoText",
                 alignment=alignment, text=text)
    props.update(extra)
    return W("QLabel", name, **props)


def led(geometry, pixmap):
    return W("QLabel", "mImagePowerStatusLED", geometry=geometry, pixmap=IMAGES + pixmap, scaledContents=True,
             alignment="left top", text="")


def skeleton_picture(main_geometry=(200, 0, 332, 253), pixmap="Unknowna.png"):
    return [serial(), picture(main_geometry, pixmap),
            status("mImageLanStatusLabel", (502, 60, 101, 20)),
            status("mPelmoraImageUSBStatusLabel", (585, 180, 101, 20), alignment="right"),
            caption("mImageUSBConfigLabel", (242, 162, 44, 16), "USB"),
            caption("mImageLanLabel", (417, 55, 64, 32), "LAN", alignment="right")]


# ---------------------------------------------------------------------------------------------------
# The form.

class Form:
    """One panel form: container, tab widget with its pages, picture area, stacking and focus chain."""

    def __init__(self, name, networks, picture_area, tab_titles, link, name_text, index=0, net_orders=None,
                 update=None, info=None, raises=True, focus=None, size=(709, 470)):
        self.name = name
        self.prefixes = ["", "Media", "Media2"][:networks]
        self.top = W("QWidget", name, geometry=(0, 0) + size, sizePolicy=("Fixed", "Fixed"),
                     windowTitle="Lumet Config", styleSheet="font: 11pt;")
        self.group = W("QTabWidget", "mGroupBox", geometry=(20, 277, 671, 193), styleSheet="font: 13pt;",
                       currentIndex=index)
        self.top.add(self.group)
        orders = net_orders or ["control"] + ["media"] * (networks - 1)
        for prefix, order, title in zip(self.prefixes, orders, tab_titles):
            tab = order if isinstance(order, W) else network_tab(prefix, order)
            tab.title = title
            self.group.add(tab)
        self.group.add(update or update_tab(), info or info_tab())
        self.top.add(*picture_area)
        self.raises = raises
        self.focus = focus
        if link:
            self.set("mUpdateSofwareDownloadLinkLabel", text=link)
        self.set("mInfoNameLineEdit", text=name_text)
        self.set("mInfoTypeLineEdit", text=name_text)

    def find(self, name):
        return page_find(self.top, name)

    def set(self, name, **props):
        self.find(name).set(**props)
        return self

    def set_all(self, names, **props):
        for name in names:
            self.set(name, **props)
        return self

    def raise_order(self):
        if not self.raises:
            return []
        first = ["mImageMainLabel", "mImageSerialNumberLabel", "mGroupBox"]
        return first + [w.name for w in self.top.children if w.name not in first]

    def focus_chain(self):
        if self.focus is not None:
            return self.focus
        chain = ["mGroupBox"]
        for prefix in self.prefixes:
            chain += [f"m{prefix}{role}" for role in NET_FOCUS]
        return chain + UPDATE_INFO_FOCUS

    def pictures(self):
        """(resource file name, label node) of every pixmap the form shows."""
        return [(w.props["pixmap"][len(IMAGES):], w) for w in self.top.walk() if "pixmap" in w.props]


# ---------------------------------------------------------------------------------------------------
# The forms, one function per family.

def fallback_form(host):
    pic = [serial(geometry=(20, 251, 671, 20), text="Unknown Device"),
           W("QLabel", "mImageMainLabel", geometry=(128, 2, 441, 253), pixmap=IMAGES + "Unknowna.png", text=""),
           caption("mImageUSBLabel", (199, 140, 71, 20), "USB"),
           W("QLabel", "mImageUnknownNameLabel", geometry=(234, 49, 231, 61), font=Font(18, bold=True, antialias=True),
             styleSheet="font: 18pt; color: white; font: bold;", textFormat="AutoText", alignment="centre",
             text="Unknown"),
           W("QLabel", "mImageUSBStatusLabel", geometry=(81, 140, 101, 20), font=F_STATUS, styleSheet="",
             textFormat="AutoText", alignment="right", text="Connected"),
           W("QLabel", "mImageLanStatusLabel", geometry=(81, 54, 101, 20), font=F_STATUS, styleSheet="",
             textFormat="AutoText", alignment="right", text="Connected"),
           caption("mImageLanLabel", (199, 54, 71, 20), "LAN")]
    focus = ["mGroupBox", "mInfoNameLineEdit", "mInfoTypeLineEdit", "mInfoAuthenticationLineEdit",
             "mInfoSafebootLineEdit", "mInfoBootloaderLineEdit", "mInfoSetNamePushButton",
             "mInfoDisableAuthenticationPushButton", "mUpdateCurrVersionLineEdit", "mUpdatePushButton"]
    f = Form("UnknownUi", 1, pic, ["Network"], None, "", net_orders=["fallback"], update=update_tab(False),
             info=info_tab("fallback"), raises=False, focus=focus)
    f.top.set(styleSheet="font: 11pt")
    f.set("mUpdateCurrVersionLineEdit", geometry=(130, 40, 90, 22), styleSheet=GREY_EDIT, text="0.0")
    f.set("mUpdatePushButton", enabled=True)
    f.set("mInfoSetNamePushButton", geometry=(400, 17, 140, 32), minimumSize=None)
    f.set("mInfoAuthenticationLineEdit", enabled=True)
    f.set("mInfoDisableAuthenticationPushButton", geometry=(400, 77, 140, 32))
    return f


def pelmora_form(host):
    pic = skeleton_picture()
    pic += [caption(name, geo, text) for name, geo, text in [
        ("mImageUSB1Label", (460, 30, 45, 20), "USB"), ("mImageReadyLabel", (199, 112, 90, 20), "Ready"),
        ("mImagePort1Label", (460, 45, 45, 20), "Port 1"), ("mImageUSB2Label", (460, 80, 45, 20), "USB"),
        ("mImageUSB3Label", (460, 130, 45, 20), "USB"), ("mImageUSB4Label", (460, 180, 45, 20), "USB"),
        ("mImagePort2Label", (460, 95, 45, 20), "Port 2"), ("mImagePort3Label", (460, 145, 45, 20), "Port 3"),
        ("mImagePort4Label", (460, 195, 45, 20), "Port 4")]]
    group = GROUP_ORDER[:6] + GROUP_ORDER[7:] + ["ModeLabel"]
    tab = network_tab("", "control", group)
    f = Form("PelmoraUi", 1, pic, ["Network"], link(host, "https", "/products/lumets/pelmora", "ORV Pelmora"),
             "pelmora", net_orders=[tab], raises=False)
    f.set("mInfoTypeLineEdit", text="PELMORA")
    f.set("mSubnetMaskLineEdit", text="")
    f.set("mUpdateCurrVersionLineEdit", geometry=(130, 40, 321, 26))
    f.set("mUpdateProgressMessageLabel", geometry=(130, 108, 521, 22))
    f.set("mInfoSetNamePushButton", geometry=(400, 17, 140, 32))
    f.set("mInfoDisableAuthenticationPushButton", geometry=(400, 77, 140, 32))
    f.set("mImageSerialNumberLabel", geometry=(20, 251, 671, 20))
    f.set("mImageMainLabel", geometry=(128, 2, 441, 253), pixmap=IMAGES + "Pelmora.png", sizePolicy=None,
          scaledContents=None)
    f.set("mImageLanStatusLabel", geometry=(80, 42, 101, 20), alignment="right", enabled=None, inputMethodHints=None)
    f.set("mPelmoraImageUSBStatusLabel", geometry=(80, 141, 101, 20), enabled=None, inputMethodHints=None)
    f.set("mImageUSBConfigLabel", geometry=(199, 135, 90, 20), text="USB Config")
    f.set("mImageLanLabel", geometry=(199, 43, 90, 16), alignment="left")
    return f


DRUMEL = {
    # form: picture geometry, picture, rows 3..13 geometry, USB status alignment, link path, model
    "DrumelUi": ((200, 0, 332, 253), "drumel_render_toolkit_v3.png",
                 [(100, 70, 101, 20), (100, 200, 101, 20), (250, 186, 71, 45), (260, 68, 41, 20), (310, 68, 51, 20),
                  (380, 68, 61, 20), (450, 68, 57, 20), (330, 186, 71, 45), (410, 186, 41, 45), (448, 186, 61, 45),
                  (492, 240, 8, 8)], "right", "/products/drumel", "DRUMEL"),
    "DrumelPlusUi": ((170, 0, 401, 253), "drumel-plus.png",
                     [(60, 60, 101, 20), (253, 10, 101, 20), (268, 45, 71, 31), (238, 60, 41, 20), (340, 60, 51, 20),
                      (420, 60, 51, 20), (490, 60, 57, 20), (390, 186, 71, 45), (460, 186, 41, 45),
                      (488, 186, 61, 45), (532, 240, 8, 8)], "centre", "/products/drumel-plus", "DRUMEL Plus"),
}


def drumel_form(host, name):
    main_geo, pixmap, geos, usb_align, path, model = DRUMEL[name]
    # A family that is not installed is left to the toolkit's font matching, so no family is named.
    f_mode = Font(13, bold=False, italic=False)
    f_status = Font(11, bold=False, italic=False)
    f_caption = Font(11, bold=True, italic=False)
    fixed = ("Fixed", "Fixed")
    rows = [("mImageUSBConfigLabel", "USB\nConfig", "centre bottom"), ("mImageLanLabel", "LAN", "centre"),
            ("mImageHDMILabel", "HDMI", "centre"), ("mImageSDILabel", " SDI", "centre"),
            ("mImageAudioLabel", "Audio", "centre"), ("mImageUSBStorageLabel", "USB\nStorage", "centre bottom"),
            ("mImageSDCardLabel", "SD\nCard", "centre bottom"), ("mImagePowerStatusLabel", "Power\nStatus",
                                                                "right bottom")]
    pic = [serial(font=f_status),
           W("QLabel", "mImageMainLabel", geometry=main_geo, sizePolicy=("Preferred", "Preferred"), font=f_status,
             pixmap=IMAGES + pixmap, scaledContents=False, text=""),
           status("mImageLanStatusLabel", geos[0], "right", font=f_status),
           status("mPelmoraImageUSBStatusLabel", geos[1], usb_align, font=f_status)]
    pic += [caption(n, g, t, a, font=f_caption, sizePolicy=fixed) for (n, t, a), g in zip(rows, geos[2:10])]
    pic.append(W("QLabel", "mImagePowerStatusLED", geometry=geos[10], pixmap=IMAGES + "ledgreendown.png",
                 scaledContents=True, alignment="left top", text=""))
    f = Form(name, 1, pic, ["Network"], link(host, "http", path, "ORV " + model), model)
    f.set("mImagePowerStatusLabel", sizePolicy=("MinimumExpanding", "MinimumExpanding"), minimumSize=(45, 31))
    f.set("mNetworkConfigApplyPushButton", sizePolicy=("MinimumExpanding", "MinimumExpanding"))
    f.set("mModeComboBox", minimumSize=(123, 26), font=f_mode)
    f.set("mModeLabel", font=f_mode)
    f.set("mUPnPEnableComboBox", minimumSize=(105, 26))
    f.set("mOpenWebPagePushButton", sizePolicy=fixed)
    f.set("mUpdateCurrVersionLineEdit", geometry=(130, 40, 321, 26),
          styleSheet="QLineEdit { background-color: rgba(0,0,0,0); border: none; }")
    f.set("mUpdateProgressProgressBar", minimumSize=(320, 23))
    f.set("mUpdatePushButton", sizePolicy=("Minimum", "Minimum"))
    f.set("mUpdateProgressMessageLabel", font=f_mode)
    f.set("mInfoNameLineEdit", minimumSize=(165, 22))
    f.set("mInfoTypeLineEdit", geometry=(209, 50, 165, 22),
          styleSheet="QLineEdit {background-color: rgba(0,0,0,0); border: none;}")
    f.set("mInfoSetNamePushButton", geometry=(400, 17, 140, 32), sizePolicy=("Minimum", "Minimum"))
    f.set("mInfoAuthenticationLineEdit", geometry=(209, 80, 165, 22),
          styleSheet="QLineEdit { background-color: rgba(0,0,0,0); border: none; }")
    f.set("mInfoDisableAuthenticationPushButton", geometry=(400, 77, 140, 32), sizePolicy=("Minimum", "Minimum"))
    f.set("mInfoSafebootLineEdit", geometry=(209, 110, 165, 22), styleSheet=GREY_EDIT + " ")
    f.set("mInfoBootloaderLineEdit", geometry=(209, 140, 165, 22), styleSheet=GREY_EDIT + " ")
    return f


R161, R231 = (0, 60, 711, 161), (-1, 26, 711, 231)
ROUTER_CONFIG = "USB\nConfig"
VESKAR = {
    # form: version field, set-name y, web button min width, index, model text, link path, link text,
    #       picture, picture label, LAN status, USB status, USB caption, LAN caption
    "VeskarCP40Ui": ((130, 40, 321, 26), 17, 141, 0, "VESKAR CP40", "veskar-cp", "VESKAR CP", "veskar-cp", R161,
                     ((27, 84, 101, 20), "left"), ((29, 175, 101, 20), "left"), ((29, 131, 51, 31), "left", "USB"),
                     ((26, 120, 31, 16), "centre")),
    "VeskarCP80Ui": ((130, 40, 321, 22), 17, 141, 1, "VESKAR CP80", "veskar-cp2", "VESKAR CP2", "veskar-cp2", R161,
                     ((26, 51, 101, 20), "left"), ((27, 199, 101, 20), "left"), ((28, 155, 26, 16), "left", "USB"),
                     ((27, 90, 26, 16), "centre")),
    "Veskar1604Ui": ((130, 40, 320, 26), 20, 141, 0, "VESKAR 1604", "veskar-1604", "VESKAR 1604", "veskar-1604", R161,
                     ((590, 80, 101, 20), "left"), ((590, 180, 101, 20), "left"),
                     ((590, 136, 60, 31), "left", ROUTER_CONFIG), ((590, 111, 60, 21), "left top")),
    "Veskar1616Ui": ((130, 40, 320, 26), 20, 71, 0, "VESKAR 1616", "veskar-1616", "VESKAR 1616", "veskar-1616", R161,
                     ((585, 80, 101, 20), "left"), ((585, 180, 101, 20), "left"),
                     ((600, 136, 51, 31), "left", ROUTER_CONFIG), ((600, 111, 51, 21), "left top")),
    "Veskar3232Ui": ((130, 40, 320, 26), 20, 141, 0, "VESKAR 3232", "veskar-3232", "VESKAR 3232", "veskar-3232", R161,
                     ((585, 48, 101, 20), "left"), ((585, 202, 101, 20), "left"),
                     ((590, 145, 60, 45), "left bottom", ROUTER_CONFIG), ((590, 80, 60, 30), "left top")),
    "Veskar6464Ui": ((130, 40, 320, 26), 17, 141, 0, "VESKAR 6464", "veskar-6464", "VESKAR 6464", "veskar-6464", R231,
                     ((86, 7, 101, 20), "left"), ((520, 249, 101, 20), "right"),
                     ((558, 189, 64, 48), "centre bottom", ROUTER_CONFIG), ((86, 36, 64, 48), "centre top")),
    "Veskar1616_12gUi": ((130, 40, 320, 26), 20, 141, 0, "VESKAR 1616-12G", "veskar-1616-12g", "VESKAR 1616-12G",
                         "veskar-1616-12g", R161, ((585, 80, 101, 20), "left"), ((585, 180, 101, 20), "left"),
                         ((600, 136, 51, 31), "left", ROUTER_CONFIG), ((600, 111, 51, 21), "left top")),
    "Veskar3232_12gUi": ((130, 40, 321, 26), 20, 141, 0, "VESKAR 3232-12G", "veskar-3232-12g", "VESKAR 3232-12G",
                         "veskar-3232-12g", R161, ((590, 50, 101, 20), "left"), ((590, 200, 101, 20), "left"),
                         ((590, 145, 60, 45), "left bottom", ROUTER_CONFIG), ((590, 80, 61, 30), "left top")),
    "Veskar6464_12gUi": ((130, 40, 321, 26), 17, 141, 0, "VESKAR 6464-12G", "veskar-6464-12g", "VESKAR 6464-12G",
                         "veskar-6464-12g", R231, ((520, 7, 101, 20), "right"), ((520, 249, 101, 20), "right"),
                         ((558, 189, 64, 48), "centre bottom", ROUTER_CONFIG), ((558, 36, 64, 48), "centre top")),
}


def veskar_form(host, name):
    (version, button_y, web_min, index, model, path, link_text, picture_name, label_geo, lan_status, usb_status,
     usb_caption, lan_caption) = VESKAR[name]
    f = Form(name, 1, skeleton_picture(), ["Network"], link(host, "https", "/products/" + path, "ORV " + link_text),
             model, index=index)
    f.set("mUPnPEnableLabel", geometry=(356, 15, 121, 26))
    f.set("mUPnPEnableStatus", geometry=(585, 15, 125, 26))
    f.set_all(["mUPnPEnableLabel", "mUPnPEnableComboBox", "mUPnPEnableStatus"], enabled=False, visible=False)
    f.set_all(["mUpdateProgressProgressBar", "mUpdateProgressLabel", "mUpdatePushButton"], enabled=False)
    f.set("mUpdateCurrVersionLineEdit", geometry=version)
    f.set("mInfoSetNamePushButton", geometry=(400, button_y, 140, 32))
    f.set("mInfoDisableAuthenticationPushButton", geometry=(400, button_y + 60, 140, 32))
    f.set("mOpenWebPagePushButton", minimumSize=(web_min, 32))
    f.set("mImageMainLabel", geometry=label_geo, pixmap=f"{IMAGES}{picture_name}-graphic.png", alignment="centre")
    f.set("mImageLanStatusLabel", geometry=lan_status[0], alignment=lan_status[1], layoutDirection="LeftToRight")
    f.set("mPelmoraImageUSBStatusLabel", geometry=usb_status[0], alignment=usb_status[1])
    f.set("mImageUSBConfigLabel", geometry=usb_caption[0], alignment=usb_caption[1], text=usb_caption[2])
    f.set("mImageLanLabel", geometry=lan_caption[0], alignment=lan_caption[1])
    if name in ("VeskarCP40Ui", "VeskarCP80Ui"):
        short = name == "VeskarCP80Ui"
        f.set("mUpdateProgressProgressBar", geometry=(130, 82, 320, 23))
        f.set("mUpdateCurrVersionLabel", geometry=(4, 40, 121, 22 if short else 26))
        f.set("mUpdateProgressLabel", geometry=(4, 82, 121, 23 if short else 26))
        f.set("mUpdateProgressMessageLabel", geometry=(130, 108, 521, 22 if short else 26))
        f.set("mUpdateSofwareDownloadLabel", geometry=(4, 130, 121, 23 if short else 26))
        f.set("mUpdateSofwareDownloadLinkLabel", geometry=(130, 130, 320, 23 if short else 26))
    if name == "Veskar6464_12gUi":
        f.set("mImageSerialNumberLabel", font=Font(11, bold=False, italic=False))
        f.set_all(["mImageLanStatusLabel", "mPelmoraImageUSBStatusLabel"], font=Font(11, False, False, True))
        f.set_all(["mImageUSBConfigLabel", "mImageLanLabel"], font=Font(11, True, False, True))
    if name == "Veskar3232_12gUi":
        f.set("mImageUSBConfigLabel", minimumSize=(0, 0))
    return f


def vimbrel_form(host):
    f_caption = Font(11, bold=True, italic=False, antialias=True)
    pic = skeleton_picture()
    pic += [caption(n, g, t, "left top", font=f_caption, layoutDirection="LeftToRight") for n, g, t in [
        ("mImageSdiInLabel", (210, 46, 51, 21), "SDI"), ("mImageSdiLoopLabel", (210, 81, 51, 21), "LOOP"),
        ("mImageSdiOutLabel", (210, 114, 51, 21), "SDI"), ("mImageHdmiOutLabel", (210, 154, 51, 21), "HDMI")]]
    f = Form("VimbrelUi", 1, pic, ["Network"], link(host, "https", "/products/vimbrel", "ORV Vimbrel"), "Vimbrel")
    f.set("mUPnPEnableComboBox", minimumSize=(105, 26))
    f.set("mUpdateCurrVersionLineEdit", geometry=(130, 40, 321, 26))
    f.set_all(["mUpdateProgressProgressBar", "mUpdateProgressLabel", "mUpdatePushButton"], enabled=False)
    f.set("mInfoSetNamePushButton", geometry=(400, 17, 140, 32))
    f.set("mInfoDisableAuthenticationPushButton", geometry=(400, 77, 140, 32))
    f.set("mImageMainLabel", geometry=R231, alignment="centre", pixmap=IMAGES + "vimbrel-graphic.png")
    f.set("mImageLanStatusLabel", geometry=(75, 200, 81, 20), layoutDirection="LeftToRight")
    f.set("mPelmoraImageUSBStatusLabel", geometry=(570, 205, 81, 20))
    f.set("mImageUSBConfigLabel", geometry=(500, 190, 41, 40), alignment="right bottom", text="USB\nOTG")
    f.set("mImageLanLabel", geometry=(210, 200, 64, 21), alignment="left top", layoutDirection="LeftToRight")
    return f


TWO_NET = {
    # form: model, picture x, USB status, USB caption, video caption (name, text, geometry), audio caption,
    #       power caption font
    "Talvek1gHdmiUi": ("TALVEK-1G-HDMI", 200, (137, 132), (253, 134, 44), ("HDMI", (271, 106, 44, 16)),
                       (271, 47, 44, 16), F_CAPTION),
    "Talvek1gSdiUi": ("TALVEK-1G-SDI", 203, (137, 144), (253, 144, 44), ("SDI", (271, 106, 44, 16)),
                      (271, 44, 44, 16), F_CAPTION),
    "Talvek10gHdmiUi": ("TALVEK-10G-HDMI", 200, (137, 129), (253, 132, 51), ("HDMI", (271, 106, 44, 16)),
                        (271, 47, 44, 16), Font(11, bold=True, italic=False)),
    "Demrak1gHdmiUi": ("DEMRAK-1G-HDMI", 200, (137, 133), (253, 134, 44), ("HDMI", (272, 106, 44, 16)),
                       (271, 47, 44, 16), F_CAPTION),
    "Demrak1gSdiUi": ("DEMRAK-1G-SDI", 203, (137, 144), (254, 144, 51), ("SDI", (271, 102, 51, 16)),
                      (271, 44, 51, 16), F_CAPTION),
}


def two_network_form(host, name):
    model, pic_x, usb_status, usb_caption, (video, video_geo), audio_geo, power_font = TWO_NET[name]
    led_x = 238 if name == "Demrak1gSdiUi" else 237
    pic = [serial(),
           picture((pic_x, 0, 332, 253), model.lower() + "-graphic.png", enabled=True),
           status("mImageLanStatusLabel", (502, 60, 101, 20)),
           status("mPelmoraImageUSBStatusLabel", usb_status + (101, 20), "right"),
           caption("mImageUSBConfigLabel", usb_caption + (16,), "USB"),
           caption("mImageLanLabel", (417, 55, 64, 32), "Control\nLAN", "right"),
           caption(f"mImage{video}Label", video_geo, video),
           caption("mImageMediaLanLabel", (417, 142, 64, 32), "Media\nLAN", "right"),
           caption("mImageAudioLabel", audio_geo, "Audio"),
           caption("mImagePowerStatusLabel", (254, 171, 64, 32), "Power\nStatus", font=power_font),
           led((led_x, 160, 8, 8), "ledgreen.png"),
           status("mImageMediaLanStatusLabel", (502, 150, 101, 20))]
    f = Form(name, 2, pic, ["Control Network", "Media Network"],
             link(host, "https", "/products/lumets/" + model.lower(), "ORV " + model), model)
    if name == "Demrak1gSdiUi":
        for label, y in zip(["mInfoNameLabel", "mInfoTypeLabel", "mInfoAuthenticationLabel", "mInfoSafebootLabel",
                             "mInfoBootloaderLabel"], (20, 50, 80, 110, 140)):
            f.set(label, geometry=(0, y, 191, 22))
    return f


def sarvel_form(host):
    f_serial = Font(11, bold=False, italic=False)
    f_status = Font(11, bold=False, italic=False, antialias=True)
    f_caption = Font(11, bold=True, italic=False, antialias=True)
    pic = [serial(geometry=(20, 250, 671, 27), font=f_serial),
           picture(R231, "sarvel-12gam-graphic.png", alignment="centre"),
           status("mImageLanStatusLabel", (75, 128, 81, 20), font=f_status, layoutDirection="LeftToRight"),
           status("mPelmoraImageUSBStatusLabel", (570, 74, 81, 20), "right", font=f_status),
           caption("mImageUSBConfigLabel", (480, 50, 41, 40), "USB", "right bottom", font=f_caption),
           caption("mImageEth1Label", (210, 131, 51, 21), "ETH 1", "left top", font=f_caption,
                   layoutDirection="LeftToRight"),
           caption("mImageEth2Label", (210, 173, 51, 21), "ETH 2", "left top", font=f_caption,
                   layoutDirection="LeftToRight"),
           status("mImageMediaLanStatusLabel", (75, 170, 101, 20), font=f_status)]
    f = Form("Sarvel10gamUi", 2, pic, ["Primary Network", "Secondary Network"],
             link(host, "https", "/products/lumets/sarvel-12gam", "ORV Sarvel-12GAM"), "Sarvel-12GAM",
             focus=["mGroupBox"] + UPDATE_INFO_FOCUS)
    f.set("mMediaOpenWebPagePushButton", visible=False)
    f.set("mUpdateCurrVersionLineEdit", geometry=(130, 40, 321, 26))
    f.set_all(["mUpdateProgressProgressBar", "mUpdateProgressLabel", "mUpdatePushButton"], enabled=False)
    f.set("mInfoSetNamePushButton", geometry=(400, 17, 140, 32))
    f.set("mInfoDisableAuthenticationPushButton", geometry=(400, 77, 140, 32))
    return f


THREE_NET = {
    # form: model, USB status y, row 7 (name, text, y), audio y, row 13 (name, text, width)
    "Talvek10g2HdmiUi": ("TALVEK-10G2-HDMI", 160, ("mImageHDMILabel", "HDMI", 94), 39,
                         ("mImageHDMILabel_2", "Ref In", 141, 44)),
    "Talvek10g2SdiUi": ("TALVEK-10G2-SDI", 162, ("mImageSDILabel", "SDI", 93), 37,
                        ("mImageRef_In_Label", "Ref In", 141, 44)),
    "Demrak10g2HdmiUi": ("DEMRAK-10G2-HDMI", 160, ("mImageHDMILabel", "HDMI", 94), 39,
                         ("mImageHDMILabel_2", "Ref Out", 141, 64)),
    "Demrak10g2SdiUi": ("DEMRAK-10G2-SDI", 161, ("mImageSDILabel", "SDI IN", 78), 38,
                        ("mImageRef_In_Label", "Ref Out", 143, 64)),
}
THREE_TABS = ["Control LAN", "Media LAN 1", "Media LAN 2"]


def three_network_form(host, name):
    model, usb_y, (video, video_text, video_y), audio_y, (ref, ref_text, ref_y, ref_w) = THREE_NET[name]
    pic = [serial(),
           picture((200, 0, 332, 253), model.lower() + "-graphic.png", enabled=True),
           status("mImageLanStatusLabel", (486, 53, 101, 20)),
           status("mPelmoraImageUSBStatusLabel", (122, usb_y, 101, 20), "right"),
           caption("mImageUSBConfigLabel", (242, 162, 44, 16), "USB"),
           caption("mImageLanLabel", (404, 50, 64, 32), "Control\nLAN", "right"),
           caption(video, (260, video_y, 44, 16), video_text),
           caption("mImageMediaLanLabel", (404, 143, 64, 32), "Media\nLAN 1", "right"),
           caption("mImageAudioLabel", (260, audio_y, 44, 16), "Audio"),
           caption("mImagePowerStatusLabel", (240, 180, 64, 32), "Power\nStatus"),
           led((225, 183, 8, 8), "ledgreen.png"),
           status("mImageMediaLanStatusLabel", (486, 150, 101, 20)),
           caption(ref, (260, ref_y, ref_w, 16), ref_text),
           caption("mImageMedia2LanLabel", (404, 180, 64, 32), "Media\nLAN 2", "right"),
           status("mImageMedia2LanStatusLabel", (486, 189, 101, 20))]
    if name == "Demrak10g2SdiUi":
        pic.append(caption("mImageSDILabel_2", (260, 105, 44, 32), "SDI\nLOOP"))
    f = Form(name, 3, pic, THREE_TABS, link(host, "https", "/products/lumets/" + model.lower(), "ORV " + model),
             model)
    if name == "Talvek10g2HdmiUi":
        f.set("mMedia2UPnPEnableStatus", geometry=(585, 15, 125, 26))
        f.set("mMedia2OpenWebPagePushButton", minimumSize=(71, 32))
    if name == "Demrak10g2HdmiUi":
        f.set("mOpenWebPagePushButton", minimumSize=(71, 32))
    return f


def talvek25_form(host):
    f_status = Font(11, bold=False, italic=False, antialias=True)
    f_caption = Font(11, bold=True, italic=False, antialias=True)

    def cap(name, geometry, text, alignment=None):
        return W("QLabel", name, geometry=geometry, font=f_caption, styleSheet=CAPTION_STYLE, alignment=alignment,
                 text=text)

    pic = [serial(font=Font(11, bold=False, italic=False)),
           picture((170, -10, 421, 253), "TALVEK-25-graphic.png", enabled=True),
           status("mImageLanStatusLabel", (70, 100, 101, 20), "both", font=f_status, text="Disconnected"),
           status("mPelmoraImageUSBStatusLabel", (70, 140, 101, 20), "both", font=f_status),
           status("mImageMediaLanStatusLabel", (70, 15, 101, 20), "both", font=f_status),
           status("mImageMedia2LanStatusLabel", (70, 56, 101, 20), "both", font=f_status),
           cap("label", (190, 15, 61, 17), "Media 1"), cap("label_2", (190, 56, 61, 17), "Media 2"),
           cap("label_3", (190, 100, 54, 17), "Control"), cap("label_4", (190, 140, 54, 17), "USB"),
           cap("label_5", (190, 194, 54, 17), "Power")]
    pic += [cap(f"label_{n}", (440, y, 54, 17), text, "both") for n, y, text in
            [(6, 12, "SDI 4"), (7, 47, "SDI 3"), (8, 79, "SDI 2"), (9, 112, "SDI 1"), (10, 155, "HDMI 2")]]
    pic.append(cap("label_11", (440, 194, 55, 22), "HDMI 1", "both"))

    def speed_tab(prefix, speed_order):
        group = GROUP_ORDER + [f"Speed{role}" for role in speed_order]
        tab = network_tab(prefix, "media", group)
        moves = {"NetworkConfigGroupBox": (10, 10, 355, 176), "IpAddressLabel": (0, 60, 111, 26),
                 "IpAddressLineEdit": (114, 65, 120, 20), "IpAddressStatus": (240, 61, 111, 26),
                 "SubnetMaskLabel": (0, 85, 111, 26), "SubnetMaskLineEdit": (114, 90, 120, 20),
                 "SubnetMaskStatus": (240, 86, 111, 26), "GatewayIpLabel": (0, 110, 111, 26),
                 "GatewayIpLineEdit": (114, 115, 120, 20), "GatewayIpStatus": (240, 111, 111, 26),
                 "NetworkConfigApplyPushButton": (140, 140, 71, 32)}
        for role, geometry in moves.items():
            page_find(tab, f"m{prefix}{role}").set(geometry=geometry)
        return tab

    tabs = ["control", speed_tab("Media", ["Label", "ComboBox", "Status"]),
            speed_tab("Media2", ["Label", "Status", "ComboBox"])]
    f = Form("Talvek25Ui", 3, pic, THREE_TABS, link(host, "https", "/products/lumets/talvek-25", "ORV TALVEK-25"),
             "TALVEK-25", index=2, net_orders=tabs, size=(709, 506))
    f.group.set(geometry=(20, 277, 671, 220))
    return f


def all_forms(host):
    """The 25 panel forms in the order of the main form's containers."""
    forms = [fallback_form(host), pelmora_form(host)]
    forms += [drumel_form(host, name) for name in DRUMEL]
    forms += [veskar_form(host, name) for name in VESKAR]
    forms += [vimbrel_form(host)]
    forms += [two_network_form(host, name) for name in TWO_NET]
    forms += [sarvel_form(host)]
    forms += [three_network_form(host, name) for name in THREE_NET]
    forms += [talvek25_form(host)]
    return forms
