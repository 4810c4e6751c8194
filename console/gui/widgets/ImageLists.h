#pragma once
// The console's pictures, drawn with QPainter when first used: the lists of the two
// resource modules, with the sizes, counts and indexes the windows rely on.
//
//   common  ImageListExecuting   32x32  26  animation frames
//           ImageListInProgress  16x16   7  step states: 0 successful, 1 failed, 2 canceled, 6 in progress;
//                                           3 retry or warnings (a warning sign), 4 outcome not reported
//                                           (a plain grey mark: a job that never ran warns of nothing)
//           cxImageListInfo32    32x32  13  information: 0 success, 1 failure, 9 server problem, 10 login failure
//           cxImageListInfo24    24x24   7
//           cxImageListInfo16    16x16   7
//           cxImageListBusy      16x16  26  busy frames of the tree; Tag = their first index in the tree list
//   module  cxImageListTree      16x16  17 + the 26 busy frames (group 0, servers 1-6 and 12, databases 7-11,
//                                           separator 15)
//           ImageListGridView    16x16  13
//           ImageListMenu        16x16  10
//           ImageListButton      19x14   2
//           ImageListNode         9x9    2
//           cxImageListLock      24x24   1
//
// REQUIRES: the UI thread, after the QApplication exists.
#include <QIcon>
#include <QPixmap>
#include <vector>

class QPainter;

namespace console::gui {

class TImageList {
 public:
  TImageList(int Width, int Height) : FWidth(Width), FHeight(Height) {}
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int Count() const { return static_cast<int>(FImages.size()); }
  void Add(const QPixmap& Image) { FImages.push_back(Image); }
  // An empty pixmap for an index outside the list.
  QPixmap Image(int Index) const;
  QIcon Icon(int Index) const { return QIcon(Image(Index)); }
  void Draw(QPainter& Painter, int X, int Y, int Index) const;
  int Tag = 0;

 private:
  int FWidth;
  int FHeight;
  std::vector<QPixmap> FImages;
};

struct TCommonResourceModule {
  TImageList ImageListExecuting{32, 32};
  TImageList ImageListInProgress{16, 16};
  TImageList cxImageListInfo32{32, 32};
  TImageList cxImageListInfo24{24, 24};
  TImageList cxImageListInfo16{16, 16};
  TImageList cxImageListBusy{16, 16};
};

struct TResourceModule {
  TImageList cxImageListTree{16, 16};
  TImageList ImageListGridView{16, 16};
  TImageList ImageListMenu{16, 16};
  TImageList ImageListButton{19, 14};
  TImageList ImageListNode{9, 9};
  TImageList cxImageListLock{24, 24};
};

const TCommonResourceModule& CommonResources();
const TResourceModule& Resources();

// The program's own picture (the server of the tree) at any size: the window icon, and the
// desktop's icons at their usual sizes (ProgramIconSizes).
QPixmap ProgramPicture(int Side);
inline constexpr int ProgramIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
QIcon ProgramIcon();

// Picture indexes the windows name.
inline constexpr int kStatePictureSuccessful = 0;
inline constexpr int kStatePictureFailed = 1;
inline constexpr int kStatePictureCanceled = 2;
inline constexpr int kStatePictureInProgress = 6;
inline constexpr int kInfoSuccess = 0;
inline constexpr int kInfoFailure = 1;
inline constexpr int kInfoServerProblem = 9;
inline constexpr int kInfoLoginFailure = 10;
inline constexpr int kTreeSeparator = 15;
inline constexpr int kAnimationFrames = 26;

}  // namespace console::gui
