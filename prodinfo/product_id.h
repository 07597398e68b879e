// The product catalogue: the maker's device models by board ID, their model names, the product-ID
// texts devices report, loose spellings of model names, and the model predicates and category texts.
//
// The catalogue is static data. Its maps are built on first use and, through `_initializer`, before
// main; they live until the process exits. Texts are byte strings; no Qt types are used here.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class CProductID
{
public:
    using ORVBoardID_t = uint32_t;

    // What every board-ID lookup answers when it finds no match.
    static constexpr ORVBoardID_t kUndefinedBoardID = 0xFFFFFFFF;
    // The board of the product the catalogue runs on; none is configured in this program.
    static constexpr ORVBoardID_t kUninitialisedBoardID = 0xDEADBEEF;
    // Default argument of the predicates and feature queries: "the current product". No model has it.
    static constexpr ORVBoardID_t kCurrentProduct = 0x0770D7C7;

    // Maps and lookups.
    static void InitMaps();
    static std::string GetFuzzyName(const std::string& name);
    static ORVBoardID_t GetBoardIDFromProductID(const std::string& productID);
    static const std::string& GetModelNameFromBoardID(ORVBoardID_t boardID);
    static ORVBoardID_t GetBoardIDFromModelName(const std::string& name);

    // The current product: placeholders, since this program runs on no product of the catalogue.
    static ORVBoardID_t GetCurrentBoardID();
    static const char* GetCurrentModelName();
    static ORVBoardID_t GetCurrentPresetsBoardID();
    static const std::string& GetCurrentBoardIDString();
    static const std::string& GetSerialNumber();
    static const char* getProductID();

    // One-board predicates.
    static bool isDUVRAN1(ORVBoardID_t id = kCurrentProduct);
    static bool isDUVRAN2(ORVBoardID_t id = kCurrentProduct);
    static bool isDUVRAN2Redux(ORVBoardID_t id = kCurrentProduct);
    // Old name of isDUVRAN1X; says so on standard error the first time it is used.
    static bool isDUVRAN21(ORVBoardID_t id = kCurrentProduct);
    static bool isDUVRAN1X(ORVBoardID_t id = kCurrentProduct);
    static bool isIldrin(ORVBoardID_t id = kCurrentProduct);
    static bool isPeskal(ORVBoardID_t id = kCurrentProduct);
    static bool isWeskol(ORVBoardID_t id = kCurrentProduct);
    static bool isVeskarCP40(ORVBoardID_t id = kCurrentProduct);
    static bool isVeskarCP80(ORVBoardID_t id = kCurrentProduct);
    static bool isVeskar1604(ORVBoardID_t id = kCurrentProduct);
    static bool isVeskar1616(ORVBoardID_t id = kCurrentProduct);
    static bool isVeskar3232(ORVBoardID_t id = kCurrentProduct);
    static bool isVeskar6464(ORVBoardID_t id = kCurrentProduct);
    static bool isVeskar1616_12g(ORVBoardID_t id = kCurrentProduct);
    static bool isVeskar3232_12g(ORVBoardID_t id = kCurrentProduct);
    static bool isVeskar6464_12g(ORVBoardID_t id = kCurrentProduct);
    static bool isVeskar6464_12g_1(ORVBoardID_t id = kCurrentProduct);
    static bool isKalmet(ORVBoardID_t id = kCurrentProduct);
    static bool isTrivel(ORVBoardID_t id = kCurrentProduct);
    static bool isMoskar(ORVBoardID_t id = kCurrentProduct);
    static bool isLusmen(ORVBoardID_t id = kCurrentProduct);
    static bool isHesmar(ORVBoardID_t id = kCurrentProduct);
    static bool isJustPlainHusvek(ORVBoardID_t id = kCurrentProduct);
    static bool isHusvekPlus(ORVBoardID_t id = kCurrentProduct);
    static bool isHusvek12G(ORVBoardID_t id = kCurrentProduct);
    static bool isFalmir(ORVBoardID_t id = kCurrentProduct);
    static bool isFalmir2(ORVBoardID_t id = kCurrentProduct);
    static bool isDrumel(ORVBoardID_t id = kCurrentProduct);
    static bool isDrumelPlus(ORVBoardID_t id = kCurrentProduct);
    static bool isDrumelPlusOnDrumelClassicHw(ORVBoardID_t id = kCurrentProduct);
    static bool isHDRQuinvar(ORVBoardID_t id = kCurrentProduct);
    static bool isTambelNDI(ORVBoardID_t id = kCurrentProduct);
    static bool isVantir(ORVBoardID_t id = kCurrentProduct);
    static bool isNevlo(ORVBoardID_t id = kCurrentProduct);
    static bool isGalbro(ORVBoardID_t id = kCurrentProduct);
    static bool isNolvar(ORVBoardID_t id = kCurrentProduct);
    static bool isRavelt(ORVBoardID_t id = kCurrentProduct);
    static bool isBraxen(ORVBoardID_t id = kCurrentProduct);
    static bool isZelvar(ORVBoardID_t id = kCurrentProduct);
    static bool isZelvarSDI(ORVBoardID_t id = kCurrentProduct);
    static bool isZelvar10g(ORVBoardID_t id = kCurrentProduct);
    static bool isZelvar10g2(ORVBoardID_t id = kCurrentProduct);
    static bool isZelvar10g2SDI(ORVBoardID_t id = kCurrentProduct);
    static bool isMurnelHDMI(ORVBoardID_t id = kCurrentProduct);
    static bool isMurnelSDI(ORVBoardID_t id = kCurrentProduct);
    static bool isMurnel10g2HDMI(ORVBoardID_t id = kCurrentProduct);
    static bool isMurnel10g2SDI(ORVBoardID_t id = kCurrentProduct);
    static bool isPelmora(ORVBoardID_t id = kCurrentProduct);

    // Family predicates: true when any member is.
    static bool isJosvar(ORVBoardID_t id = kCurrentProduct);
    static bool isFrameSync(ORVBoardID_t id = kCurrentProduct);
    static bool isVeskarCP(ORVBoardID_t id = kCurrentProduct);
    static bool isVeskarRouter(ORVBoardID_t id = kCurrentProduct);
    static bool isVeskar(ORVBoardID_t id = kCurrentProduct);
    static bool isSornel(ORVBoardID_t id = kCurrentProduct);
    static bool isHusvek(ORVBoardID_t id = kCurrentProduct);
    static bool isTambel(ORVBoardID_t id = kCurrentProduct);
    static bool isDrumelFamily(ORVBoardID_t id = kCurrentProduct);
    static bool isTALVEKDEMRAK(ORVBoardID_t id = kCurrentProduct);

    // Identity of the running product; none is configured, so always false.
    static bool is(const char* productID, bool flag);
    static ORVBoardID_t getPCBRev();
    static bool isRelease();

    // Category, family and logo texts. Every text returned lives for the life of the process.
    static const char* GetCurrProdCatName(ORVBoardID_t id);
    static const char* GetCurrProdFamName(ORVBoardID_t id);
    static const char* GetProductCategoryNameFromModelName(const std::string& name);
    static const char* GetProductFamilyNameFromModelName(const std::string& name);
    static const char* GetCurrentProductCategoryName(ORVBoardID_t id);
    static const char* GetCurrentProductFamilyName(ORVBoardID_t id);
    static const char* GetCurrentProductLogoExtension();
    static const char* GetCurrentProductHorzLogoFilename();

    static void TestIsMethods();

protected:
    CProductID() = default;
    ~CProductID() = default;

private:
    class _init
    {
    public:
        _init();
    };

    static std::map<ORVBoardID_t, std::string>& _boardIDToModelNameMap();
    static std::map<std::string, ORVBoardID_t>& _productIDToBoardIDMap();
    static std::map<std::string, ORVBoardID_t>& _fuzzyNameToBoardIDMap();
    static const _init _initializer;

    static void EnsureMaps();
    static void ExtendFuzzyNames();
    static bool IsBoard(ORVBoardID_t id, ORVBoardID_t board);
};
