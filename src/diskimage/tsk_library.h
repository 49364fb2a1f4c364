// The Sleuth Kit's functions, from the library loaded the first time a disk image needs it.
// Linked into the program, the library and the forty libraries it needs in turn would cost
// every start of the program some 13 ms, a disk image in sight or not. Safe from any thread.
#pragma once

// clang-format off
#include <tsk/libtsk.h>
extern "C" {  // the HFS header, unlike the others, declares its C functions without this
#include <tsk/fs/tsk_hfs.h>
}
// clang-format on

#include <string>

namespace qel {

struct TskFunctions {
  decltype(&tsk_error_get) ErrorGet;
  decltype(&tsk_error_reset) ErrorReset;
  decltype(&tsk_img_open_external) ImgOpenExternal;
  decltype(&tsk_img_close) ImgClose;
  decltype(&tsk_vs_open) VsOpen;
  decltype(&tsk_vs_close) VsClose;
  decltype(&tsk_vs_part_get) VsPartGet;
  decltype(&tsk_fs_open_img) FsOpenImg;
  decltype(&tsk_fs_close) FsClose;
  decltype(&tsk_fs_dir_open_meta) FsDirOpenMeta;
  decltype(&tsk_fs_dir_getsize) FsDirGetsize;
  decltype(&tsk_fs_dir_get) FsDirGet;
  decltype(&tsk_fs_dir_close) FsDirClose;
  decltype(&tsk_fs_file_open_meta) FsFileOpenMeta;
  decltype(&tsk_fs_file_attr_get) FsFileAttrGet;
  decltype(&tsk_fs_file_read) FsFileRead;
  decltype(&tsk_fs_file_close) FsFileClose;
  decltype(&hfs_cat_traverse) HfsCatTraverse;
};

// The functions, loaded once; null when the library cannot be loaded, and then
// TskLoadFailure() says why ("libtsk.so.19 cannot be loaded: ...").
const TskFunctions* LoadTsk();
const std::string& TskLoadFailure();

}  // namespace qel
