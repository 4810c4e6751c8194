/*
 * Lays the report out on A4 pages measured in points and paints it on a paged device, a raster
 * image, or a PDF held in memory. MakeReportDocument groups the rows and splits them into pages of
 * bands. TPagePainter paints one page by drawing each band in a rectangle made from its Top and
 * Height and the width between the margins. PrintReport, RenderReportPage and ReportPdf all scale
 * the painter so one unit is one point, so the same geometry serves each device. ExportReport
 * writes one image per page, text formats built from the grouped rows, or the PDF bytes.
 */
#include "console/gui/report/ReportPrinter.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>

#include "console/core/Messages.h"
#include "console/core/ReportExport.h"
#include "console/gui/widgets/GifWriter.h"
#include "console/gui/widgets/ImageLists.h"
#include "console/gui/widgets/Messages.h"

namespace console::gui {
namespace {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }
// Decodes UTF-8 with an explicit length, so the view need not end in a null character.
QString Q(std::string_view Text) { return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())); }

const QColor kTitleBack(150, 191, 237);
const QColor kHeaderBack(225, 225, 225);
// Index into the tree's image list, drawn beside every group header.
constexpr int kServerPicture = 1;  // of the tree's pictures

// Columns of the header and the data rows, in points.
struct TColumn {
  std::string_view Caption;
  double Left;
  double Width;
  bool Right;
};
const TColumn kColumns[] = {
    {console::msg::kReportColumnDatabase, 48, 120, false}, {console::msg::kReportColumnStart, 170, 100, false},
    {console::msg::kReportColumnEnd, 272, 100, false},     {console::msg::kReportColumnType, 374, 70, false},
    {console::msg::kReportColumnSize, 446, 58, true},      {console::msg::kReportColumnUser, 508, 59, false},
};

QFont ReportFont(int PixelSize, bool Bold) {
  QFont font(QStringLiteral("Tahoma"));
  font.setStyleHint(QFont::SansSerif);
  // Pixel size is used because, after UsePoints, one painter pixel is one point, so 8 means
  // 8-point text on any device.
  font.setPixelSize(PixelSize);  // pixels of the painter's point grid
  font.setBold(Bold);
  return font;
}

class TPagePainter {
 public:
  TPagePainter(QPainter& Painter, const TReportDocument& Document, int Page)
      : P(Painter), D(Document), FPage(Page), FLeft(M.Margin), FWidth(M.PageWidth - 2 * M.Margin) {}

  void Paint() {
    // FPage must be a valid index into D.Pages. Each band's kind picks what is drawn, and its
    // Group and Row indices pick the data.
    for (const TReportBand& band : D.Pages[static_cast<size_t>(FPage)]) {
      const QRectF rect(FLeft, band.Top, FWidth, band.Height);
      switch (band.Kind) {
        case bkTitle: Title(rect); break;
        case bkPageHeader: PageHeader(rect); break;
        case bkGroupHeader: GroupHeader(rect, Group(band)); break;
        case bkData: Data(rect, Group(band).Rows[static_cast<size_t>(band.Row)]); break;
        case bkGroupFooter: GroupFooter(rect, Group(band)); break;
        case bkPageFooter: PageFooter(rect); break;
      }
    }
  }

 private:
  const TReportGroup& Group(const TReportBand& Band) const { return D.Groups[static_cast<size_t>(Band.Group)]; }

  void Text(const QRectF& Rect, const QString& Text, int Size, bool Bold, int Align, const QColor& Color = Qt::black) {
    P.setFont(ReportFont(Size, Bold));
    P.setPen(Color);
    P.drawText(Rect, Align | Qt::AlignVCenter | Qt::TextSingleLine, Text);
  }
  void Picture(const QPixmap& Picture, double X, const QRectF& Band) {
    // The picture is scaled into a 12 × 12 square centered vertically on the band. A null pixmap
    // draws nothing.
    if (!Picture.isNull()) P.drawPixmap(QRectF(X, Band.center().y() - 6, 12, 12), Picture, QRectF(Picture.rect()));
  }
  void Title(const QRectF& Rect) {
    // The title's fill leaves 2 points above and 4 below inside the band, and the text is inset a
    // further 6 points on each side.
    P.fillRect(Rect.adjusted(0, 2, 0, -4), kTitleBack);
    Text(Rect.adjusted(6, 2, -6, -4), Q(D.Title), 14, true, Qt::AlignLeft, Qt::white);
  }
  void PageHeader(const QRectF& Rect) {
    P.fillRect(Rect, kHeaderBack);
    for (const TColumn& c : kColumns)
      Text(QRectF(c.Left, Rect.top(), c.Width, Rect.height()), Q(c.Caption), 8, true,
           c.Right ? Qt::AlignRight : Qt::AlignLeft);
  }
  void GroupHeader(const QRectF& Rect, const TReportGroup& Group) {
    Picture(Resources().cxImageListTree.Image(kServerPicture), Rect.left(), Rect);
    Text(Rect.adjusted(16, 0, 0, 0), Q(Group.ServerName), 10, true, Qt::AlignLeft);
  }
  void Data(const QRectF& Rect, const TReportRow& Row) {
    QPixmap status;
    // The format is detected from the bytes. If they do not decode, the pixmap stays null and no
    // status picture is drawn.
    status.loadFromData(reinterpret_cast<const uchar*>(Row.Graph.data()), static_cast<uint>(Row.Graph.size()));
    Picture(status, Rect.left() + 2, Rect);
    const std::string cells[] = {Row.DBName,     FormatReportDateTime(Row.StartTime), FormatReportDateTime(Row.EndTime),
                                 Row.BackupType, Row.DataSize,                        Row.UserName};
    for (size_t i = 0; i < std::size(kColumns); ++i) {
      const TColumn& c = kColumns[i];
      const QRectF cell(c.Left, Rect.top(), c.Width, Rect.height());
      // The font is set before measuring, so elision uses the same 8-point metrics the text is
      // drawn with. Width minus 2 keeps a gap before the next column: the 120-point database
      // column elides at 118.
      P.setFont(ReportFont(8, false));
      const QString text = P.fontMetrics().elidedText(Q(cells[i]), Qt::ElideRight, static_cast<int>(c.Width - 2));
      Text(cell, text, 8, false, c.Right ? Qt::AlignRight : Qt::AlignLeft);
    }
  }
  void GroupFooter(const QRectF& Rect, const TReportGroup& Group) {
    if (Group.Rows.empty()) return;  // a zero count is not printed
    P.setPen(QPen(Qt::gray, 0.75));
    P.drawLine(QPointF(Rect.left(), Rect.top() + 3), QPointF(Rect.right(), Rect.top() + 3));
    Text(Rect.adjusted(0, 3, 0, 0), Q(console::msg::kReportCount) + QString::number(Group.Rows.size()), 8, true,
         Qt::AlignRight);
  }
  void PageFooter(const QRectF& Rect) {
    P.setPen(QPen(Qt::black, 0.75));
    P.drawLine(QPointF(Rect.left(), Rect.top() + 3), QPointF(Rect.right(), Rect.top() + 3));
    // Pages are numbered from 1: the first of 3 pages gets PageOfText(1, 3).
    Text(Rect.adjusted(0, 3, 0, 0), Q(PageOfText(FPage + 1, static_cast<int>(D.Pages.size()))), 8, false,
         Qt::AlignRight);
  }

  QPainter& P;
  const TReportDocument& D;
  const int FPage;
  const TReportMetrics M;
  const double FLeft;
  const double FWidth;
};

// Maps the painter's grid to points of the page on a device of Dpi dots per inch.
void UsePoints(QPainter& Painter, double DpiX, double DpiY) {
  // For example, a 300-dpi image is scaled by 300/72 ≈ 4.17, so a 12-point picture covers 50 image
  // pixels.
  Painter.scale(DpiX / 72.0, DpiY / 72.0);
  Painter.setRenderHint(QPainter::Antialiasing);
  Painter.setRenderHint(QPainter::TextAntialiasing);
}

bool SaveImages(const TReportDocument& Document, const QString& FileName, const char* Format, QString* Error) {
  for (int page = 0; page < static_cast<int>(Document.Pages.size()); ++page) {
    const QImage image = RenderReportPage(Document, page);
    // Page 0 is saved under FileName itself and later pages under numbered names. The loop stops
    // at the first page that fails, and the pages already written are kept.
    const QString file = PageFileName(FileName, page);
    bool saved = false;
    if (Format) {
      // Quality 90 matters for JPEG; BMP ignores it. A null Format writes the page with EncodeGif
      // instead of an image writer.
      saved = image.save(file, Format, 90);
    } else {
      QFile out(file);
      saved = out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(EncodeGif(image)) >= 0 && out.flush();
    }
    if (!saved) {
      *Error = msg::kReportExportFailed.arg(file);
      return false;
    }
  }
  return true;
}

bool SaveText(const std::string& Bytes, const QString& FileName, QString* Error) {
  try {
    // WriteReportFile reports failure by throwing. The exception's text is appended to the export
    // error.
    WriteReportFile(FileName.toStdString(), Bytes);
    return true;
  } catch (const std::exception& error) {
    *Error = msg::kReportExportFailed.arg(FileName) + QStringLiteral(" ") + QString::fromStdString(error.what());
    return false;
  }
}

}  // namespace

TReportDocument MakeReportDocument(const std::string& Title, const std::vector<TReportRow>& Rows) {
  TReportDocument document;
  document.Title = Title;
  document.Groups = GroupReportRows(Rows);
  document.Pages = PaginateReport(document.Groups);
  return document;
}

void PrintReport(QPagedPaintDevice& Device, const TReportDocument& Document) {
  // A4 portrait with no device margins, since TPagePainter applies the report's own margin.
  Device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
  QPainter painter(&Device);
  UsePoints(painter, Device.logicalDpiX(), Device.logicalDpiY());
  for (int page = 0; page < static_cast<int>(Document.Pages.size()); ++page) {
    // newPage is called only between pages, so no blank page follows the last one.
    if (page > 0) Device.newPage();
    TPagePainter(painter, Document, page).Paint();
  }
}

QImage RenderReportPage(const TReportDocument& Document, int Page, int Dpi) {
  const TReportMetrics metrics;
  // The image is sized in points × Dpi / 72, so at 144 dpi every point becomes 2 pixels.
  QImage image(qRound(metrics.PageWidth * Dpi / 72.0), qRound(metrics.PageHeight * Dpi / 72.0), QImage::Format_RGB32);
  // Dots per meter are Dpi / 0.0254, so the file records the resolution; 96 dpi gives 3780.
  const int dotsPerMeter = qRound(Dpi / 0.0254);
  image.setDotsPerMeterX(dotsPerMeter);
  image.setDotsPerMeterY(dotsPerMeter);
  image.fill(Qt::white);
  QPainter painter(&image);
  UsePoints(painter, Dpi, Dpi);
  TPagePainter(painter, Document, Page).Paint();
  return image;
}

QString PageFileName(const QString& FileName, int Page) {
  // "/out/report.jpg" stays as it is for page 0 and becomes "/out/report_2.jpg" for page 1. A name
  // without a suffix gets none.
  if (Page == 0) return FileName;
  const QFileInfo info(FileName);
  const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
  return info.path() + QStringLiteral("/") + info.completeBaseName() + QStringLiteral("_") +
         QString::number(Page + 1) + suffix;
}

bool ExportReport(const TReportDocument& Document, TReportExportKind Kind, const QString& FileName, QString* Error) {
  switch (Kind) {
    case ekBitmap: return SaveImages(Document, FileName, "BMP", Error);
    case ekJpeg: return SaveImages(Document, FileName, "JPG", Error);
    case ekGif: return SaveImages(Document, FileName, nullptr, Error);
    case ekCsv: return SaveText(ReportCsv(Document.Groups), FileName, Error);
    case ekRtf: return SaveText(ReportRtf(Document.Title, Document.Groups), FileName, Error);
    case ekHtml: return SaveText(ReportHtml(Document.Title, Document.Groups), FileName, Error);
    case ekPdf: break;
  }
  // The PDF is rendered fully in memory before the file is written. A write of zero bytes counts
  // as failure.
  QFile file(FileName);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(ReportPdf(Document)) > 0 && file.flush())
    return true;
  *Error = msg::kReportExportFailed.arg(FileName);
  return false;
}

namespace {

// The PDF's metadata: its title, and the maker as its author and creator (the writer
// itself names no author).
QByteArray ReportXmp(const std::string& Title) {
  // The title and maker are HTML-escaped, so characters such as & or < cannot break the XML
  // packet.
  const QString maker = Q(console::msg::kMakerName).toHtmlEscaped();
  const QString xmp = QStringLiteral(
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>\n"
      "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>%1</rdf:li></rdf:Alt></dc:title>\n"
      "<dc:creator><rdf:Seq><rdf:li>%2</rdf:li></rdf:Seq></dc:creator>\n"
      "<xmp:CreatorTool>%2</xmp:CreatorTool>\n"
      "</rdf:Description></rdf:RDF></x:xmpmeta>\n"
      "<?xpacket end='w'?>");
  return xmp.arg(Q(Title).toHtmlEscaped(), maker).toUtf8();
}

}  // namespace

QByteArray ReportPdf(const TReportDocument& Document) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    // The PDF data is finished when PrintReport's painter ends. The writer is in its own scope, so
    // it is destroyed before the bytes are returned.
    QPdfWriter writer(&buffer);
    writer.setTitle(Q(Document.Title));
    writer.setCreator(Q(console::msg::kMakerName));
    // The XMP packet names the maker as author and creator, which setTitle and setCreator alone do
    // not cover.
    writer.setDocumentXmpMetadata(ReportXmp(Document.Title));
    PrintReport(writer, Document);
  }
  return bytes;
}

}  // namespace console::gui
