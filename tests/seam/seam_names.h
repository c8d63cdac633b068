// Compiled in front of the real platform for the test build of the program only:
// each routine that the seam wraps (seam.cpp) is renamed SeamReal..., so that the
// seam's routine of the original name stands in front of it. A second inclusion with
// TALVORN_SEAM_UNNAME defined takes the names back, for the seam's own definitions.
#ifndef TALVORN_SEAM_UNNAME
#define OsExit SeamRealOsExit
#define OsOpenReadNoFollow SeamRealOsOpenReadNoFollow
#define OsCreateExclusive SeamRealOsCreateExclusive
#define OsClose SeamRealOsClose
#define OsOpenAppendAt SeamRealOsOpenAppendAt
#define OsRead SeamRealOsRead
#define OsReadAt SeamRealOsReadAt
#define OsWrite SeamRealOsWrite
#define OsTruncate SeamRealOsTruncate
#define OsSync SeamRealOsSync
#define OsHandleInfo SeamRealOsHandleInfo
#define OsSetOwnerAndMode SeamRealOsSetOwnerAndMode
#define OsCopyBytes SeamRealOsCopyBytes
#define OsShareBlocks SeamRealOsShareBlocks
#define OsPathInfo SeamRealOsPathInfo
#define OsEntryInfo SeamRealOsEntryInfo
#define OsOpenWalkStart SeamRealOsOpenWalkStart
#define OsOpenEntryAt SeamRealOsOpenEntryAt
#define OsReadLinkOf SeamRealOsReadLinkOf
#define OsOpenDirectoryFrom SeamRealOsOpenDirectoryFrom
#define OsRenameNoReplace SeamRealOsRenameNoReplace
#define OsRenameReplace SeamRealOsRenameReplace
#define OsDelete SeamRealOsDelete
#define OsOpenDirectory SeamRealOsOpenDirectory
#define OsEntryInfoAt SeamRealOsEntryInfoAt
#define OsOpenReadAt SeamRealOsOpenReadAt
#define OsCreateExclusiveAt SeamRealOsCreateExclusiveAt
#define OsLinkAt SeamRealOsLinkAt
#define OsRenameNoReplaceAt SeamRealOsRenameNoReplaceAt
#define OsRenameReplaceAt SeamRealOsRenameReplaceAt
#define OsDeleteAt SeamRealOsDeleteAt
#define OsSyncDirectoryHandle SeamRealOsSyncDirectoryHandle
#define OsLockFile SeamRealOsLockFile
#define OsUnlockFile SeamRealOsUnlockFile
#define OsReopenRead SeamRealOsReopenRead
#define OsGiveRights SeamRealOsGiveRights
#define OsGiveTimes SeamRealOsGiveTimes
#define OsListDirectory SeamRealOsListDirectory
#define OsRunProgram SeamRealOsRunProgram
#define OsNameForProgram SeamRealOsNameForProgram
#else
#undef OsExit
#undef OsOpenReadNoFollow
#undef OsCreateExclusive
#undef OsClose
#undef OsOpenAppendAt
#undef OsRead
#undef OsReadAt
#undef OsWrite
#undef OsTruncate
#undef OsSync
#undef OsHandleInfo
#undef OsSetOwnerAndMode
#undef OsCopyBytes
#undef OsShareBlocks
#undef OsPathInfo
#undef OsEntryInfo
#undef OsOpenWalkStart
#undef OsOpenEntryAt
#undef OsReadLinkOf
#undef OsOpenDirectoryFrom
#undef OsRenameNoReplace
#undef OsRenameReplace
#undef OsDelete
#undef OsOpenDirectory
#undef OsEntryInfoAt
#undef OsOpenReadAt
#undef OsCreateExclusiveAt
#undef OsLinkAt
#undef OsRenameNoReplaceAt
#undef OsRenameReplaceAt
#undef OsDeleteAt
#undef OsSyncDirectoryHandle
#undef OsLockFile
#undef OsUnlockFile
#undef OsReopenRead
#undef OsGiveRights
#undef OsGiveTimes
#undef OsListDirectory
#undef OsRunProgram
#undef OsNameForProgram
#endif
