#pragma once
// The history report drawn with QPainter: the pages of console/core/ReportLayout.h in
// points (A4, Tahoma), scaled to whatever device draws them (the print preview's printer,
// a PDF file, a picture). The title is bold white on light blue, the page header light
// grey, each server's group starts with its picture and name in bold and ends with its
// "Count: n", and every page ends with "Page n of N". The exports that need drawing
// (PDF, bitmap, JPEG, GIF) are here; the text exports are in console/core/ReportExport.h.
//
// REQUIRES: the UI thread (fonts and pixmaps), except MakeReportDocument (any thread).
#include <QImage>
#include <QString>
#include <string>
#include <vector>

#include "console/core/ReportLayout.h"

class QPagedPaintDevice;
class QPainter;
class QPrinter;

namespace console::gui {

struct TReportDocument {
  std::string Title;
  std::vector<TReportGroup> Groups;
  std::vector<TReportPage> Pages;
};

// Groups the rows and places them on A4 pages.
TReportDocument MakeReportDocument(const std::string& Title, const std::vector<TReportRow>& Rows);

// Draws every page on Device, one page each, page size A4.
void PrintReport(QPagedPaintDevice& Device, const TReportDocument& Document);
// One page (0-based) as a picture at Dpi dots per inch, on white.
QImage RenderReportPage(const TReportDocument& Document, int Page, int Dpi = 96);

enum TReportExportKind { ekBitmap, ekJpeg, ekGif, ekCsv, ekRtf, ekPdf, ekHtml };

// Writes the report to FileName in the kind's format. The pictures write one file per
// page: the first page under FileName, page n as "<name>_<n>.<ext>". False with Error
// set when a file cannot be written.
bool ExportReport(const TReportDocument& Document, TReportExportKind Kind, const QString& FileName, QString* Error);
// The report as the bytes of a PDF file.
QByteArray ReportPdf(const TReportDocument& Document);
// The file of page Page (0-based) of a picture export.
QString PageFileName(const QString& FileName, int Page);

}  // namespace console::gui
