"""The main window's form: status line, device list, the 25 panel containers and the register group."""

from uiform import W, Font

F11 = Font(11)
STYLE11 = "font: 11pt;"

# Containers created after the register group, in this order; the fallback panel's and the USB
# converter's come before it.
LATE_CONTAINERS = [
    "mDrumelWidget", "mDrumelPlusWidget", "mVeskarCP40Widget", "mVeskarCP80Widget", "mVeskar1604Widget",
    "mVeskar1616Widget", "mVeskar3232Widget", "mVeskar6464Widget", "mVeskar1616_12gWidget", "mVeskar3232_12gWidget",
    "mVeskar6464_12gWidget", "mTalvek1gHdmiWidget", "mTalvek1gSdiWidget", "mDemrak1gHdmiWidget",
    "mDemrak1gSdiWidget", "mTalvek10gHdmiWidget", "mTalvek10g2HdmiWidget", "mTalvek10g2SdiWidget",
    "mDemrak10g2HdmiWidget", "mDemrak10g2SdiWidget", "mVimbrelWidget", "mSarvel12gamWidget", "mTalvek25Widget",
]

EDIT_X = [88, 158, 228, 297, 367, 437, 507, 577]
POKE_X = [108, 179, 248, 317, 387, 457, 527, 597]
PEEK_X = [123, 194, 262, 332, 402, 472, 542, 612]


def container(name):
    return W("QWidget", name, enabled=True, geometry=(0, 40, 709, 470))


def register_column(n):
    col, bank = n % 8, n // 8
    last = col == 7
    address_y = (10 if last else 11) + 49 * bank
    value_y = (29 if last else 30) + 49 * bank
    value = W("QLineEdit", f"mPokeValueLineEdit{n}", geometry=(EDIT_X[col], value_y, 21, 17), font=F11,
              styleSheet=STYLE11, text="00", maxLength=2, alignment="Qt::AlignRight|Qt::AlignVCenter")
    if col == 0:
        value.set(focusPolicy="StrongFocus", frame=True)
    return [
        W("QLineEdit", f"mAddressLineEdit{n}", geometry=(EDIT_X[col], address_y, 56, 16), font=F11,
          styleSheet="background-color: rgba(255, 255, 255, 0); font: 11pt;", text=str(n), maxLength=4,
          frame=False, alignment="Qt::AlignRight|Qt::AlignVCenter"),
        value,
        W("QPushButton", f"mPokePushButton{n}", geometry=(POKE_X[col], value_y, 15, 17), font=F11,
          styleSheet=STYLE11, text=">"),
        W("QLabel", f"mPeekValueLabel{n}", geometry=(PEEK_X[col], value_y, 21, 17), font=F11,
          styleSheet="background-color: rgb(204, 204, 204);font: 11pt;", alignment="centre", text="00"),
    ]


def row_label(name, y, text):
    return W("QLabel", name, geometry=(15, y, 62, 16), font=F11, styleSheet=STYLE11, alignment="right", text=text)


def register_group():
    group = W("QGroupBox", "mRegisterGroupBox", geometry=(20, 538, 671, 113), font=F11, styleSheet=STYLE11, title="")
    for bank in range(2):
        group.add(row_label(f"mRegNumLabel{bank}", 12 + 49 * bank, "RegNum:"),
                  row_label(f"mValueLabel{bank}", 30 + 49 * bank, "Value:"))
        for n in range(8 * bank, 8 * bank + 8):
            group.add(*register_column(n))
    return group


def main_form():
    """(top-level node, focus chain) of the main form."""
    top = W("QWidget", "MainWindowUi", geometry=(0, 0, 709, 667), sizePolicy=("Fixed", "Fixed"),
            windowTitle="ORV Tolvi-Setup")
    top.add(
        W("QLabel", "mGlobalStatusLabel", geometry=(20, 538, 671, 20), font=F11, styleSheet=STYLE11,
          textFormat="AutoText", alignment="left", text="Global status information goes here."),
        W("ORVComboBox", "mGlobalDeviceComboBox", geometry=(419, 10, 281, 26), sizePolicy=("Preferred", "Fixed"),
          minimumSize=(281, 26), font=Font(antialias=True), styleSheet=""),
        container("mPelmoraWidget"),
        container("mUnknownWidget"),
        register_group(),
        W("QCheckBox", "mAutoUpdateCheckBox", geometry=(587, 538, 101, 20), font=F11, mouseTracking=False,
          layoutDirection="RightToLeft", styleSheet=STYLE11, checked=True, text="Auto Update"),
        W("QPushButton", "mUpdateAllButton", geometry=(517, 538, 70, 17), font=F11, styleSheet=STYLE11,
          text="Update All"),
        W("QLabel", "mImageSafebootModeLabel", enabled=True, geometry=(289, 8, 130, 30),
          font=Font(14, bold=True, antialias=True), styleSheet="font: bold; color: red;", textFormat="AutoText",
          alignment="left", text="SAFEBOOT MODE"),
        *(container(name) for name in LATE_CONTAINERS))
    focus = ["mGlobalDeviceComboBox"]
    for n in range(16):
        focus += [f"mAddressLineEdit{n}", f"mPokeValueLineEdit{n}", f"mPokePushButton{n}"]
    focus += ["mUpdateAllButton", "mAutoUpdateCheckBox"]
    return top, focus
