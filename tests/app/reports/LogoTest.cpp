// The seller's logo: pictures of every format the open dialog offers are
// stored as 24-bit bitmap files, Delete Logo clears the logo, and a logo
// given while there is no seller row yet makes a row with its identifier.
#include <gtest/gtest.h>

#include <openjpeg.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTabWidget>
#include <QToolButton>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/records/PrivateData.h"
#include "app/reports/LogoImage.h"
#include "app/reports/LogoView.h"
#include "app/reports/ReportOptionsSetup.h"
#include "app/reports/frmReportOptions.h"
#include "app/shell/ExceptionGuard.h"
#include "app/support/ReportFixture.h"
#include "dataset/Field.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Four columns of 16 x 48 pixels (wide enough for JPEG's blocks to keep
// their colour): red, green, blue, and one transparent where the format
// keeps alpha.
constexpr int kColumn = 16;
QImage TestPicture() {
  QImage picture(4 * kColumn, 3 * kColumn, QImage::Format_ARGB32);
  const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgba(0, 0, 0, 0)};
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, colours[x / kColumn]);
  return picture;
}

struct TStreamFree {
  void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct TCodecFree {
  void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct TImageFree {
  void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

// Writes Picture's colours losslessly as JPEG 2000 (a JP2 file or a bare
// codestream) with OpenJPEG's encoder.
void WriteJpeg2000(const QImage& picture, const std::filesystem::path& file, OPJ_CODEC_FORMAT format) {
  opj_image_cmptparm_t parts[3] = {};
  for (opj_image_cmptparm_t& part : parts) {
    part.dx = part.dy = 1;
    part.w = static_cast<OPJ_UINT32>(picture.width());
    part.h = static_cast<OPJ_UINT32>(picture.height());
    part.prec = 8;
  }
  std::unique_ptr<opj_image_t, TImageFree> image(opj_image_create(3, parts, OPJ_CLRSPC_SRGB));
  ASSERT_TRUE(image);
  image->x1 = parts[0].w;
  image->y1 = parts[0].h;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb pixel = picture.pixel(x, y);
      const int at = y * picture.width() + x;
      image->comps[0].data[at] = qRed(pixel);
      image->comps[1].data[at] = qGreen(pixel);
      image->comps[2].data[at] = qBlue(pixel);
    }
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.numresolution = 1;
  std::unique_ptr<opj_codec_t, TCodecFree> codec(opj_create_compress(format));
  ASSERT_TRUE(opj_setup_encoder(codec.get(), &parameters, image.get()));
  std::unique_ptr<opj_stream_t, TStreamFree> stream(
      opj_stream_create_default_file_stream(file.c_str(), OPJ_FALSE));
  ASSERT_TRUE(stream);
  ASSERT_TRUE(opj_start_compress(codec.get(), image.get(), stream.get()));
  ASSERT_TRUE(opj_encode(codec.get(), stream.get()));
  ASSERT_TRUE(opj_end_compress(codec.get(), stream.get()));
}

std::uint32_t U32At(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

std::uint16_t U16At(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                    static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}

// The stored bytes are a Windows bitmap file of 24 bits per pixel holding
// the test picture.
void ExpectTestPictureBitmap(const std::string& bytes, int tolerance) {
  ASSERT_GE(bytes.size(), 54u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(U32At(bytes, 2), bytes.size());  // the file's size
  EXPECT_EQ(U32At(bytes, 18), 4u * kColumn);  // width
  EXPECT_EQ(U32At(bytes, 22), 3u * kColumn);  // height
  EXPECT_EQ(U16At(bytes, 28), 24);           // bits per pixel
  QImage read;
  ASSERT_TRUE(read.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "BMP"));
  const QRgb expected[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
  for (int x = 0; x < 3; ++x) {
    const QRgb pixel = read.pixel(x * kColumn + kColumn / 2, kColumn);
    EXPECT_NEAR(qRed(pixel), qRed(expected[x]), tolerance) << "column " << x;
    EXPECT_NEAR(qGreen(pixel), qGreen(expected[x]), tolerance) << "column " << x;
    EXPECT_NEAR(qBlue(pixel), qBlue(expected[x]), tolerance) << "column " << x;
  }
}

// Picture as an uncompressed 24-bit TGA file with the version 2 footer,
// rows bottom up: Qt reads TGA but cannot write it. Its first bytes
// (00 00 02 00) are those of a Windows cursor file.
void WriteTga(const QImage& picture, const std::filesystem::path& file) {
  QByteArray bytes(18, '\0');
  bytes[2] = 2;
  bytes[12] = static_cast<char>(picture.width() & 0xFF);
  bytes[13] = static_cast<char>(picture.width() >> 8);
  bytes[14] = static_cast<char>(picture.height() & 0xFF);
  bytes[15] = static_cast<char>(picture.height() >> 8);
  bytes[16] = 24;
  for (int y = picture.height() - 1; y >= 0; --y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb pixel = picture.pixel(x, y);
      bytes.append(static_cast<char>(qBlue(pixel)));
      bytes.append(static_cast<char>(qGreen(pixel)));
      bytes.append(static_cast<char>(qRed(pixel)));
    }
  }
  bytes.append(QByteArray(8, '\0'));
  bytes.append("TRUEVISION-XFILE.", 17);
  bytes.append('\0');
  QFile out(QString::fromStdString(file.string()));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  ASSERT_EQ(out.write(bytes), bytes.size());
}

class LogoTest : public ReportFixture {
 protected:
  std::filesystem::path PictureFile(const char* name) const { return Env.Home() / name; }

  // The options dialog as the letter shows it, on its Logo tab.
  std::unique_ptr<TfrmReportOptions> LogoDialog() {
    auto dialog = std::make_unique<TfrmReportOptions>(Records());
    SetUpOptions(*dialog, TReportOptionsKind::CustomerLetter);
    dialog->PageControl1->setCurrentWidget(dialog->TabSheet3);
    return dialog;
  }

  std::string StoredLogo() const { return Value("user", "UserID", rows::kSeller, "Logo").value_or("?"); }

  void ChooseLogo(TfrmReportOptions& dialog, const std::filesystem::path& file) {
    Prompts.ExpectOpenFile(QString::fromStdString(file.string()));
    dialog.btnImage->click();
  }
};

TEST_F(LogoTest, EveryFormatIsStoredAsA24BitBitmap) {
  struct TCase {
    const char* File;
    const char* QtFormat;  // nullptr: JPEG 2000 through OpenJPEG
    OPJ_CODEC_FORMAT Jpeg2000;
    int Tolerance;
  };
  for (const TCase& c : {
           TCase{"logo.png", "PNG", OPJ_CODEC_UNKNOWN, 0},
           TCase{"logo.jpg", "JPEG", OPJ_CODEC_UNKNOWN, 8},
           TCase{"logo.tif", "TIFF", OPJ_CODEC_UNKNOWN, 0},
           TCase{"logo.bmp", "BMP", OPJ_CODEC_UNKNOWN, 0},
           TCase{"logo.jp2", nullptr, OPJ_CODEC_JP2, 0},
           TCase{"logo.j2k", nullptr, OPJ_CODEC_J2K, 0},
           // No signature of its own: its content passes for a cursor
           // file, so it is read as its name says.
           TCase{"logo.tga", "TGA", OPJ_CODEC_UNKNOWN, 0},
           // Read by its content, whatever its name says.
           TCase{"logo-named.gif", "PNG", OPJ_CODEC_UNKNOWN, 0},
       }) {
    SCOPED_TRACE(c.File);
    const std::filesystem::path file = PictureFile(c.File);
    if (c.QtFormat != nullptr && std::string(c.QtFormat) == "TGA") {
      WriteTga(TestPicture(), file);
    } else if (c.QtFormat != nullptr) {
      QImageWriter writer(QString::fromStdString(file.string()), c.QtFormat);
      if (std::string(c.QtFormat) == "JPEG") writer.setQuality(100);
      ASSERT_TRUE(writer.write(TestPicture())) << writer.errorString().toStdString();
    } else {
      WriteJpeg2000(TestPicture(), file, c.Jpeg2000);
    }
    const auto dialog = LogoDialog();
    ChooseLogo(*dialog, file);
    ExpectTestPictureBitmap(StoredLogo(), c.Tolerance);
    EXPECT_TRUE(dialog->ImageEnDBView1->HasPicture());
    EXPECT_FALSE(IsEditing(*dialog->tblUser));
  }
}

TEST_F(LogoTest, TransparentPartsAreStoredWhite) {
  const std::filesystem::path file = PictureFile("logo.png");
  ASSERT_TRUE(TestPicture().save(QString::fromStdString(file.string()), "PNG"));
  const std::string bytes = ReadLogoFile(QString::fromStdString(file.string()));
  QImage read;
  ASSERT_TRUE(read.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "BMP"));
  EXPECT_EQ(read.pixel(3 * kColumn + 1, 1), qRgb(255, 255, 255));
}

TEST_F(LogoTest, TheOpenDialogOffersExactlyTheFormatsRead) {
  const auto dialog = LogoDialog();
  Prompts.ExpectOpenFile(std::nullopt);
  dialog->btnImage->click();
  ASSERT_EQ(Prompts.Seen().size(), 1u);
  const QString filter = Prompts.Seen()[0].FileOptions.Filter;
  EXPECT_TRUE(filter.startsWith("Common Graphic Files (")) << filter.toStdString();
  for (const char* offered : {"*.png", "*.jpg", "*.jpeg", "*.tif", "*.tiff", "*.bmp", "*.gif", "*.tga", "*.wbmp",
                              "*.jp2", "*.j2k"})
    EXPECT_TRUE(filter.contains(QString(offered) + u' ') || filter.contains(QString(offered) + u')')) << offered;
  // Formats nothing here reads are not offered.
  for (const char* refused : {"*.pcx", "*.avi", "*.crw", "*.wmf", "*.*"})
    EXPECT_FALSE(filter.contains(refused)) << refused;
  // Cancelled: the seller's row is untouched.
  EXPECT_EQ(StoredLogo(), "");
}

TEST_F(LogoTest, DeleteLogoClearsIt) {
  const std::filesystem::path file = PictureFile("logo.png");
  ASSERT_TRUE(TestPicture().save(QString::fromStdString(file.string()), "PNG"));
  const auto dialog = LogoDialog();
  ChooseLogo(*dialog, file);
  ASSERT_EQ(StoredLogo().substr(0, 2), "BM");

  dialog->btnDeleteLogo->click();
  EXPECT_EQ(StoredLogo(), "");
  EXPECT_FALSE(dialog->ImageEnDBView1->HasPicture());
  EXPECT_EQ(Count("user"), 1);
}

TEST_F(LogoTest, ALogoGivenWithoutASellerRowMakesTheRowWithItsIdentifier) {
  PrivateTable("user")->Delete();
  ASSERT_EQ(Count("user"), 0);
  const std::filesystem::path file = PictureFile("logo.png");
  ASSERT_TRUE(TestPicture().save(QString::fromStdString(file.string()), "PNG"));
  const auto dialog = LogoDialog();
  ChooseLogo(*dialog, file);

  auto user = PrivateTable("user");
  ASSERT_EQ(user->GetRecordCount(), 1);
  const std::string id = user->FieldByName("UserID")->GetAsString();
  EXPECT_EQ(id.size(), 8u) << id;
  EXPECT_EQ(user->FieldByName("Logo")->GetAsString().substr(0, 2), "BM");
}

TEST_F(LogoTest, AFileThatIsNoPictureChangesNothing) {
  const std::filesystem::path file = PictureFile("notes.png");
  std::ofstream(file) << "not a picture";
  const std::filesystem::path broken = PictureFile("broken.jp2");
  {
    // A JP2 signature with nothing after it.
    const char signature[] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, static_cast<char>(0x87),
                              0x0A};
    std::ofstream(broken, std::ios::binary).write(signature, sizeof signature);
  }
  const auto path = [&](const char* name) { return QString::fromStdString(PictureFile(name).string()); };
  // OpenJPEG's own reason follows ours.
  QString brokenMessage;
  try {
    ReadLogoFile(path("broken.jp2"));
  } catch (const std::exception& e) {
    brokenMessage = e.what();
  }
  EXPECT_TRUE(brokenMessage.startsWith("Cannot read the picture \"" + path("broken.jp2") +
                                       "\": The JPEG 2000 picture cannot be read: "))
      << brokenMessage.toStdString();

  const auto dialog = LogoDialog();
  for (const auto& [name, message] : {
           std::pair{"notes.png", "Cannot read the picture \"" + path("notes.png") + "\": Unsupported image format"},
           std::pair{"broken.jp2", brokenMessage},
           std::pair{"missing.png",
                     "Cannot open the picture \"" + path("missing.png") + "\": No such file or directory"},
       }) {
    SCOPED_TRACE(name);
    Prompts.ExpectOpenFile(path(name));
    Prompts.ExpectBox(ErrorBoxText(message), TBoxIcon::Error, TBoxButtons::Ok, TBoxAnswer::Ok);
    dialog->btnImage->click();
    Prompts.VerifyDone();
    EXPECT_EQ(StoredLogo(), "");
    EXPECT_FALSE(IsEditing(*dialog->tblUser));
  }
}

TEST_F(LogoTest, ALargePictureIsScaledInProportionBeforeItIsStored) {
  // At most 1,260 x 480 pixels (300 dpi of the invoice's 4.2 x 1.6 in box).
  struct TCase {
    QSize Picture;
    QSize Stored;
  };
  for (const TCase& c : {
           TCase{{6000, 4000}, {720, 480}},    // a camera's photo: the height binds
           TCase{{4000, 1000}, {1260, 315}},   // a banner: the width binds
           TCase{{1260, 480}, {1260, 480}},    // exactly the box: kept
           TCase{{1261, 100}, {1260, 100}},    // one pixel too wide
           TCase{{300, 200}, {300, 200}},      // smaller: stored as it is
           TCase{{2, 5000}, {1, 480}},         // a sliver keeps a pixel across
       }) {
    SCOPED_TRACE(std::to_string(c.Picture.width()) + "x" + std::to_string(c.Picture.height()));
    EXPECT_EQ(LogoStoredSize(c.Picture), c.Stored);
  }

  // Chosen through the dialog: four columns of 630 x 960 pixels become
  // 315 x 480 each, every colour where it was.
  QImage picture(2520, 960, QImage::Format_RGB32);
  const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, colours[x / 630]);
  const std::filesystem::path file = PictureFile("photo.png");
  ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG"));
  const auto dialog = LogoDialog();
  ChooseLogo(*dialog, file);
  const std::string bytes = StoredLogo();
  ASSERT_GE(bytes.size(), 54u);
  EXPECT_EQ(U32At(bytes, 18), 1260u);
  EXPECT_EQ(U32At(bytes, 22), 480u);
  EXPECT_EQ(U16At(bytes, 28), 24);
  EXPECT_EQ(U32At(bytes, 2), bytes.size());
  QImage read;
  ASSERT_TRUE(read.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "BMP"));
  for (int column = 0; column < 4; ++column)
    EXPECT_EQ(read.pixel(column * 315 + 157, 240), colours[column]) << "column " << column;
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
