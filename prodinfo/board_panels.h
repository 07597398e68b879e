// The board-to-panel table: which device panel, and how many media network interfaces, each board
// ID of the family has. It is the one list of the boards the program serves: the engine connects
// them as themselves (any other product as the undefined one), the main window picks its panel by
// it, and the tests walk it. A board ID that is not in it gets the fallback panel. A new board of an
// existing panel is one row here.
#pragma once

#include "product_id.h"

#include <optional>

// The 25 device panels, one per panel form of the main window.
enum class Panel
{
    Unknown,
    Pelmora,
    Drumel,
    DrumelPlus,
    VeskarCP40,
    VeskarCP80,
    Veskar1604,
    Veskar1616,
    Veskar3232,
    Veskar6464,
    Veskar1616_12g,
    Veskar3232_12g,
    Veskar6464_12g,
    Vimbrel,
    Talvek1gHdmi,
    Talvek1gSdi,
    Demrak1gHdmi,
    Demrak1gSdi,
    Talvek10gHdmi,
    Sarvel10gam,
    Talvek10g2Hdmi,
    Talvek10g2Sdi,
    Demrak10g2Hdmi,
    Demrak10g2Sdi,
    Talvek25,
};

struct BoardPanel
{
    CProductID::ORVBoardID_t boardID;
    Panel panel;
    // Network interfaces besides the control network: 0, 1 or 2.
    int mediaInterfaces;
};

// The fallback row first; then the boards with a panel of their own, in the order the engine lists
// its supported boards.
inline constexpr BoardPanel kBoardPanels[] = {
    {CProductID::kUndefinedBoardID, Panel::Unknown, 0},
    {0x10662000, Panel::Pelmora, 0},
    {0x10597500, Panel::Drumel, 0},
    {0x10944400, Panel::DrumelPlus, 0},
    {0x10308000, Panel::VeskarCP40, 0},
    {0x10730200, Panel::VeskarCP80, 0},
    {0x10295500, Panel::Veskar1604, 0},
    {0x10289300, Panel::Veskar1616, 0},
    {0x10429700, Panel::Veskar3232, 0},
    {0x10705300, Panel::Veskar6464, 0},
    {0x10785700, Panel::Veskar1616_12g, 0},
    {0x10795400, Panel::Veskar3232_12g, 0},
    {0x10826100, Panel::Veskar6464_12g, 0},
    {0x11002800, Panel::Veskar6464_12g, 0},
    {0x10684600, Panel::Talvek1gHdmi, 1},
    {0x10693200, Panel::Talvek1gSdi, 1},
    {0x10773000, Panel::Talvek10gHdmi, 1},
    {0x10829600, Panel::Talvek10g2Hdmi, 2},
    {0x10773200, Panel::Talvek10g2Sdi, 2},
    {0x10709400, Panel::Demrak1gHdmi, 1},
    {0x10724000, Panel::Demrak1gSdi, 1},
    {0x10773400, Panel::Demrak10g2Hdmi, 2},
    {0x10773600, Panel::Demrak10g2Sdi, 2},
    {0x10922400, Panel::Vimbrel, 0},
    {0x11013400, Panel::Sarvel10gam, 1},
    {0x11033300, Panel::Talvek25, 2},
};

// The table's row of the board ID, if it has one.
constexpr std::optional<BoardPanel> BoardPanelOf(CProductID::ORVBoardID_t boardID)
{
    for (const BoardPanel& row : kBoardPanels) {
        if (row.boardID == boardID) {
            return row;
        }
    }
    return std::nullopt;
}

// The board's panel; the fallback panel for a board ID outside the table.
constexpr Panel PanelOf(CProductID::ORVBoardID_t boardID)
{
    const std::optional<BoardPanel> row = BoardPanelOf(boardID);
    return row ? row->panel : Panel::Unknown;
}

// Whether the board has a panel of its own (the fallback row's undefined board has not).
constexpr bool HasOwnPanel(const BoardPanel& row)
{
    return row.panel != Panel::Unknown;
}
