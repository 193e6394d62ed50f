/*
 * Holds the main window's message texts as inline constants: nearly all are string literals, but
 * the Open Archive filter and kNewArchiveFilter are std::string objects built at start-up through
 * typelists.h's ArchivePatterns and NewArchiveFilter. Many texts are whole messages, while others
 * are pieces a caller joins with a name, path or count. A piece's leading or trailing space,
 * colon, open quote or closing line break shows what goes beside it. Dialog filters are
 * description and pattern pairs, all joined by "|". Being inline, every constant is one object for
 * the whole program however many files include this header.
 */
#pragma once
// The texts of the main window's messages, as they are shown ("\r\n" and
// "\r" become line breaks only when shown).

#include <string>

#include "app/main/typelists.h"

namespace brevane::msgtext {

inline constexpr const char* kInvalidArchiveFormat = "Invalid archive format.";
// A whole message; its own "\r\n" splits it over two lines when shown.
inline constexpr const char* kArchiveVanished =
    "The currently open archive file no longer exist. It may \r\nhave been moved or deleted by another program.";
// Begins with a space, so it follows a file name directly; kFileMissingEnd below is the same
// phrase without the request to pick another file.
inline constexpr const char* kDoesNotExistSuffix = " does not exist. Please select a different file.";
inline constexpr const char* kFileMissingEnd = " does not exist.";
// Stands alone, naming no file, unlike the two suffixes above that follow a name.
inline constexpr const char* kMruFileMissing = "The file you selected does not exist. \r\nPlease select another file.";
inline constexpr const char* kSelectGroupTitle = "Select Group";
inline constexpr const char* kDeselectGroupTitle = "Deselect Group";
// One prompt serves both the select and the deselect titles above; the mask the user types is a
// wildcard pattern such as the "*.doc" it shows.
inline constexpr const char* kGroupPrompt = "Please enter file mask (Example: *.doc) :";
inline constexpr const char* kAborting = "Aborting ...";

// The show and hide texts of one command share one "&" letter, so its keyboard mnemonic stays the
// same when the menu text switches between them.
inline constexpr const char* kShowExplorer = "Show E&xplorer";
inline constexpr const char* kHideExplorer = "Hide E&xplorer";
inline constexpr const char* kShowFilter = "Show &Filter";
inline constexpr const char* kHideFilter = "Hide &Filter";

inline constexpr const char* kOpenArchiveTitle = "Open Archive ...";
// Built at run time, not at compile time, so it can be read only once static initialization has
// run. It gives three pairs: all archive patterns, the same patterns with ";*.exe" added, and
// "*.*" for all files.
inline const std::string kOpenArchiveFilter = "All Archive Files|" + ArchivePatterns(";") +
                                              "|Archive Files and EXE|" + ArchivePatterns(";") +
                                              ";*.exe|All Files|*.*";
// Taken whole from NewArchiveFilter at start-up; like the filter above it is a std::string and is
// ready only after static initialization.
inline const std::string kNewArchiveFilter = NewArchiveFilter();
// One description and pattern pair, with the pattern repeated in the description as the dialog
// shows it.
inline constexpr const char* kAllFilesFilter = "All Files (*.*)|*.*";

// Extraction and viewing.
inline constexpr const char* kExtractNotSupported = "Extraction is not supported for this file type.";
inline constexpr const char* kCompressNotSupported = "The compression format for this archive \r\nis not supported.";
// Differs from kCmdExtractDirFailed below in its wording, so extraction from the window and from
// the command line can be told apart.
inline constexpr const char* kExtractDirFailed = "Unable to create the directory. Extraction aborted.";
inline constexpr const char* kCmdExtractDirFailed = "Unable to create directory. Extraction aborted.";
// This and the next three end in "Files Extracted: ", so the caller appends the count. With 12
// files the last line reads "Files Extracted: 12".
inline constexpr const char* kExtractCancelled = "Extraction cancelled.\r\n\r\nFiles Extracted: ";
inline constexpr const char* kExtractPasswordError =
    "Invalid password error. One or more encrypted \r\nfiles were not extracted.\r\n\r\nFiles Extracted: ";
inline constexpr const char* kExtractCrcError =
    "CRC error detected. The extracted files may be corrupted.\r\n\r\nFiles Extracted: ";
// Uses a lone "\r" where the messages above use "\r\n"; both give a line break when shown.
inline constexpr const char* kExtractCompleted = "Extraction completed.\rFiles Extracted: ";
// A run that left entries out: a headline, one line per kind of entry left
// out with its count and reason, then the files written.
inline constexpr const char* kExtractNothing = "No files were extracted.";
inline constexpr const char* kExtractIncomplete = "Not all files were extracted.";
// Each "left out" prefix from here to kLeftOutKeptDamaged ends in ": " for the count that follows.
// With 3 encrypted entries, for example, the line reads "Encrypted files not extracted: 3".
inline constexpr const char* kFilesExtracted = "Files Extracted: ";
inline constexpr const char* kLeftOutEncrypted = "Encrypted files not extracted: ";
inline constexpr const char* kLeftOutCannotWrite = "Files that could not be written: ";
inline constexpr const char* kLeftOutRefusedName = "Files refused: ";
inline constexpr const char* kLeftOutRefusedVolume = "Files refused because they would replace the archive: ";
inline constexpr const char* kLeftOutUnsupported = "Files with an unsupported compression method: ";
inline constexpr const char* kLeftOutFailedCheck = "Files that failed the CRC check: ";
inline constexpr const char* kLeftOutLinks = "Links not extracted: ";
inline constexpr const char* kLeftOutKeptDamaged = "Damaged files kept: ";
// Lower case and ending in a space, so it continues a line and the name of the kept file follows.
inline constexpr const char* kKeptDamagedAs = "kept damaged as ";
// The output window's list of the entries left out.
inline constexpr const char* kKeptFile = "Also written, the tar archive: ";
// Ends in ": " for a count, ending a list that shows only some of its entries.
inline constexpr const char* kAndMore = "and more: ";
// Begins with "::" like the other output-window headings here, such as kTestingArchive and
// kScanLeftOutTitle.
inline constexpr const char* kLeftOutTitle = ":: Files Not Extracted: ";
inline constexpr const char* kNoFileToView = "No file selected. Please select one or \r\nmore files before viewing.";
inline constexpr const char* kViewFolderFailed = "Unable to create a temporary folder for viewing the files.";
// Ends in a space, so a name follows. This is the form ShowRunStatus takes: a prefix, then a name
// shortened to fit the status bar.
inline constexpr const char* kExtractingPrefix = "Extracting: ";
inline constexpr const char* kNestedTarTitle = "Found Nested Tar File.";
// kNestedTarFile takes the file's name after it; the next two lines give the finding and the yes
// or no question.
inline constexpr const char* kNestedTarFile = "File: ";
inline constexpr const char* kNestedTarIsTar = "Compressed file is a tar archive.";
inline constexpr const char* kNestedTarQuestion = "Decompress the tar archive?";
// A yes or no question; "\r\r" leaves a blank line between the finding and the question.
inline constexpr const char* kCorruptHeader = "Header error : Missing or corrupted.\r\rDo you want to continue ?";
inline constexpr const char* kInsertFirstDisk = "Please insert the FIRST disk of this archive set.";
inline constexpr const char* kInsertLastDisk = "Please insert the LAST disk of this archive set.";
// Ends in a space for the disk's number; kVolumeIdCaption begins with " - " so it follows another
// caption on the same line.
inline constexpr const char* kInsertDiskNumber = "Please insert disk number ";
inline constexpr const char* kVolumeIdCaption = " - Volume ID: ";
// Ends in a space, so the name of the file asked for follows.
inline constexpr const char* kEnterFullPath = "Please enter the full path to ";

// The archive file commands.
inline constexpr const char* kNoMailProgram =
    "Your computer must be configured to use a MAPI\r\n(Messaging Application Programming Interface)\r\ncompliant "
    "email software in order to use this\r\nfeature.";
// Ends in "Error #: ", so the caller appends the error number it got back.
inline constexpr const char* kMailFailed =
    "Brevane was unable to hand the archive over to your email software.\r\nError #: ";
// Ends in a space, so a name follows it in the mail's subject.
inline constexpr const char* kMailSubject = "Attached: ";
inline constexpr const char* kMoveTitle = "Move to ...";
inline constexpr const char* kCopyTitle = "Copy to ...";
inline constexpr const char* kSaveAsTitle = "Save As ...";
inline constexpr const char* kMoved = "Archive has been successfully moved.";
inline constexpr const char* kMoveFailed = "The archive could not be moved.";
inline constexpr const char* kCopied = "File copied successfully.";
inline constexpr const char* kCopyFailed = "File copy failed.";
inline constexpr const char* kConfirmDeleteArchive = "Are you sure you want to delete the currently opened archive file ?";
inline constexpr const char* kArchiveDeleted = "File has been successfully deleted.";
inline constexpr const char* kArchiveDeleteFailed = "Deletion failed. The file may be missing or read-only.";
inline constexpr const char* kNoComments = "Comments not supported for this archive format.";
inline constexpr const char* kConfirmPrint = "Print the archive contents list ?";
// Ends in ": ", so the printed page's title goes on with further text.
inline constexpr const char* kPrintTitle = "Brevane : ";
inline constexpr const char* kPrintFailed = "The contents list could not be printed: no printer is available.";
inline constexpr const char* kNothingToExport =
    "Contents list cannot be exported because there are no\r\nfiles in this archive.";
// Ends in a lone "\r", so the path goes on a line of its own; kExportFailed does the same.
inline constexpr const char* kExported = "Archive contents list exported to:\r";
inline constexpr const char* kExportFailed = "The contents list could not be written to:\r";
// The three export filters have the same form: one pair for the chosen format, then one for all
// files.
inline constexpr const char* kTextFilter = "Text File (*.txt)|*.txt|All Files (*.*)|*.*";
inline constexpr const char* kCsvFilter = "Comma Separated Values (*.csv)|*.csv|All Files (*.*)|*.*";
inline constexpr const char* kHtmlFilter = "HTML File (*.html)|*.html|All Files (*.*)|*.*";

// The command line.
inline constexpr const char* kUnknownParameter = "Unknown commandline parameter.";
// The count of archives follows. kArchivesNotExtracted can be added after it, opening a blank line
// and then a list of the archives.
inline constexpr const char* kMultipleExtracted = "Multiple archive extraction completed.\rArchives Extracted: ";
inline constexpr const char* kArchivesNotExtracted = "\r\n\r\nNot extracted whole:";
inline constexpr const char* kTempFolderFailed = "Unable to create the temporary directory. \r\nBrevane aborted.";
inline constexpr const char* kUnableToOverwrite = "Brevane was unable to overwrite the existing file.";
// Ends in a space, so a name follows, and either "does not exist" suffix above can close the
// sentence.
inline constexpr const char* kTheFile = "The file ";

// Start-up.
inline constexpr const char* kSettingsDamaged =
    "Your Brevane settings could not be read, so all settings are back\r\nto their defaults. The damaged "
    "settings file was kept as:\r\n\r\n";

// The configuration dialog.
inline constexpr const char* kConfigScannerInvalid =
    "The location of your antivirus software is invalid. Please\r\nenter a valid location or leave blank if you do "
    "not intend\r\nto scan archives for virus.";
// Ends in a line break, so the folder's path goes on its own line.
inline constexpr const char* kConfigFolderMissing = "The folder you entered does not exist:\r\n";
inline constexpr const char* kSelectShortcutType =
    "You must select at least one type of shortcut to \r\ncreate before clicking this button.";
inline constexpr const char* kShortcutsCreated = "Shortcuts successfully created.";
// Ends in a colon, so the folder goes after it.
inline constexpr const char* kShortcutsFailed = "The shortcuts could not be created in:";

// Checking out.
inline constexpr const char* kCheckoutBrowseTitle = "Please select a folder and click \"OK\" to proceed.";
inline constexpr const char* kCheckoutIncomplete =
    "Please ensure that you have entered all the\r\nnecessary information before proceeding.";
// States the rule that a group name must not contain "/" and must not be "." or "..".
inline constexpr const char* kCheckoutBadGroup =
    "The group name cannot contain \"/\" or be \".\" or \"..\".\r\nPlease enter a different group name.";
inline constexpr const char* kCheckoutHoldsArchive =
    "The Check Out folder holds the archive itself. Please choose\r\na folder that does not contain the archive.";
// Is kCheckoutFolderExists's first paragraph and kCheckoutGroupExists's text joined, with a single
// question at the end, for when both the folder and the group exist.
inline constexpr const char* kCheckoutBothExist =
    "The folder you specified already exist and is not empty. If you\r\ncontinue, all existing files in this folder "
    "and its subfolders\r\nwill be moved to the Trash.\r\n\r\nThe group name you specified already exist. If you "
    "continue,\r\nall existing icons in this group will be deleted.\r\n\r\nDo you want to continue ?";
inline constexpr const char* kCheckoutFolderExists =
    "The folder you specified already exist and is not empty. If you\r\ncontinue, all existing files in this folder "
    "and its subfolders\r\nwill be moved to the Trash.\r\n\r\nDo you want to continue ?";
inline constexpr const char* kCheckoutGroupExists =
    "The group name you specified already exist. If you continue,\r\nall existing icons in this group will be "
    "deleted.\r\n\r\nDo you want to continue ?";
// Either opening is followed by the folder, then kTrashCheckoutAnd, then the group, then
// kDeleteCheckoutEnd. The quotes each piece opens close in the next, so folder F and group G give:
// move the Check Out folder "F" to the Trash and delete the program group "G" ?
inline constexpr const char* kTrashCheckoutFolder = "Do you want to move the Check Out folder \"";
inline constexpr const char* kTrashCheckedOutFiles = "Do you want to move the files checked out into \"";
inline constexpr const char* kTrashCheckoutAnd = "\" to the Trash \r\nand delete the program group \"";
inline constexpr const char* kDeleteCheckoutEnd = "\" ?";
// Opens a quote, so the group's name comes next.
inline constexpr const char* kDeleteGroupFailed = "Brevane was unable to delete the program group \"";

// The version check.
inline constexpr const char* kPleaseWait = "Please wait ...";
inline constexpr const char* kVersionServerError =
    "Error connecting to Brevane server. Please check \r\nthat you are connected to the Internet.";

// Testing and repairing.
inline constexpr const char* kTestingArchive = ":: Testing Archive: ";
// Output-window lines: kTestingFile takes a name, and kPassed or kFailed follow it on the same
// line, as both begin with " ... ".
inline constexpr const char* kVerifying = "Verifying:  ";
inline constexpr const char* kTestingFile = "> Testing: ";
inline constexpr const char* kPassed = " ... Passed";
inline constexpr const char* kFailed = " ... Failed";
// The error lines begin with "> ", like kTestingFile, so they fit into the same list of entries.
inline constexpr const char* kLocalHeaderError = "> HEADER ERROR: Local header missing or corrupted.";
inline constexpr const char* kHeaderError = "> HEADER ERROR: Missing or corrupted.";
inline constexpr const char* kTestError = "> ERROR: ";
// A yes or no question asked during a test, unlike kNestedTarQuestion, which only offers to
// decompress.
inline constexpr const char* kVerifyNestedTar = "Compressed file is a TAR archive. Decompress and verify this archive ?";
inline constexpr const char* kTestingCanceled = "Testing Canceled ...";
inline constexpr const char* kNoErrorsFound = "No errors were found in this archive file.";
// A single pair, so only zip archives are offered for repair.
inline constexpr const char* kZipArchivesFilter = "Zip Archives (*.zip)|*.zip";
inline constexpr const char* kSelectZipToRepair = "Select Zip File To Repair ...";
inline constexpr const char* kSaveRepairedAs = "Save Repaired File As ...";

// The other tools.
inline constexpr const char* kConfigureScanner =
    "You need to configure a virus scanner before you can\r\nuse this feature. To configure a virus scanner, look\r\n"
    "under the following menu item:\r\n\r\nOptions > Configuration > Program Locations";
// Matches kTempFolderFailed except for its last sentence, which names the virus scan as the run
// that stopped.
inline constexpr const char* kScanFolderFailed = "Unable to create the temporary directory. \r\nVirus scan aborted.";
inline constexpr const char* kScanning = "Scanning for virus ...";
inline constexpr const char* kFinishedScanning = "Finished scanning";
inline constexpr const char* kScanCompleted = "Virus scan completed.";
// kScanNotDone is for when nothing could be extracted, and kScanIncomplete is for when only some
// files were extracted.
inline constexpr const char* kScanNotDone =
    "Virus scan not done. No file could be extracted from \r\nthe archive, so the scanner was not started.";
inline constexpr const char* kScanIncomplete =
    "Virus scan incomplete. Some files could not be extracted \r\nfrom the archive and were not scanned.";
inline constexpr const char* kFilesScanned = "Files Scanned: ";
inline constexpr const char* kScanLeftOutTitle = ":: Files Not Scanned: ";
inline constexpr const char* kScannerNotStarted = "The virus scanner could not be started:\r\n";
// Opens a parenthesis that kScannerFailedEnd closes around the status. With status 3 it reads
// "(exit status 3)." followed by the report hint.
inline constexpr const char* kScannerFailed = "The virus scanner did not end normally (exit status ";
inline constexpr const char* kScannerFailedEnd = ").\r\nPlease look at the scanner's own report.";
// The question comes before the extraction; kInstallWait is the prompt the user answers only once
// the installation is finished.
inline constexpr const char* kConfirmInstall =
    "Are you sure you want to extract all the files in \r\nthis archive to a temporary directory and run \r\nthe "
    "Setup/Install ?";
inline constexpr const char* kInstallWait =
    "Please click \"OK\" AFTER the installation has\r\nCOMPLETED to return to Brevane.";
inline constexpr const char* kRenameArchiveTitle = "Rename Archive";
// Asks for a name without an extension; the next three lines are the messages for a name with one,
// a name already taken, and a name that cannot be a file name.
inline constexpr const char* kRenameArchivePrompt = "Please enter a new filename WITHOUT any extensions :";
inline constexpr const char* kRenameNoExtension =
    "You entered a file extension. Please try again\r\nwithout entering any file extensions.";
inline constexpr const char* kRenameExists =
    "The new filename you entered already exist. Please \rtry again with a different filename.";
inline constexpr const char* kRenameInvalid = "The name you entered cannot be a file name. Please try again.";
// TfmMain::acCheckVersionExecute hands this text to the version dialog as its FCurrentVersion, so
// it also serves as the current version.
inline constexpr const char* kAboutText = "Brevane 2.02";
inline constexpr const char* kConvExtracting = "Extracting current archive ...";
// The status texts of a conversion run; kConvVerifying, kConvRemoving and kConvFilename each end
// in a space for a name.
inline constexpr const char* kConvCompressing = "Compressing the new archive ...";
inline constexpr const char* kConvChecking = "Checking integrity of converted archive ...";
inline constexpr const char* kConvVerifying = "Verifying: ";
inline constexpr const char* kConvRemoving = "Removing: ";
inline constexpr const char* kConvFilename = "Filename: ";
inline constexpr const char* kConvOverwrite = "File already exist, overwrite ?";
inline constexpr const char* kConvDeleteFailed = "Deletion failed. The input file may be missing or read-only.";
inline constexpr const char* kConvDone = "Archive conversion successfully completed.";
inline constexpr const char* kConvAborted = "Archive conversion aborted.";
inline constexpr const char* kUUEncodeDone = "UUEncode completed successfully.";
// Points to View Last Output because the details are in the output window, not in the message.
inline constexpr const char* kUUEncodeFailed = "The file could not be encoded. See View Last Output for details.";
inline constexpr const char* kHelpNextRelease = "Help will be available in the next beta release.";

// Favourites.
inline constexpr const char* kFavouritesKey = "\\Software\\Brevane\\Favourites";
// The whole message for a favourite folder that has since gone.
inline constexpr const char* kFavouriteMissing = "The favourite folder you selected no longer exist.";
inline constexpr const char* kConfirmRemoveFavourite = "Are you sure you want to remove the selected item ?";
// Has the form of the help keywords ConnectHelpCommands passes to ShowHelpTopic, such as
// "Hlp_Quick_Start".
inline constexpr const char* kHlpUsingFavorites = "Hlp_Using_Favorites";

// Batch jobs.
inline constexpr const char* kBatchNoFiles =
    "You must add at least one file before proceeding\r\nwith this batch operation.";
inline constexpr const char* kBatchNoAddFiles = "You must add at least one file before proceeding.";
inline constexpr const char* kBatchFolderFailed = "Error creating folder. Please enter a different folder.";
inline constexpr const char* kBatchConfirmCancel = "Are you sure you want to cancel this batch operation ?";
inline constexpr const char* kBatchCompleted = "Batch Operation Completed:";
inline constexpr const char* kBatchResultsSaved = "Results successfully saved to:\r\n";
inline constexpr const char* kBatchSaveFailed = "The results could not be saved to:\r\n";
// The archive's name goes between this and kBatchOverwriteEnd, which begins with a space.
// kBatchExeExists also begins with a space so it can follow a name.
inline constexpr const char* kBatchOverwriteStart = "The archive file ";
inline constexpr const char* kBatchOverwriteEnd = " already exist. \r\nDo you want to overwrite this file ?";
// Begins with a space and " ::: ERROR: ", so it goes on the same line after an entry. The
// lower-case reasons below read as the rest of such a line.
inline constexpr const char* kBatchSameOutput = " ::: ERROR: Another file of this batch already made ";
inline constexpr const char* kBatchNotReplaced = "the existing file could not be moved aside";
inline constexpr const char* kBatchLeftOut = "left out: ";
// Ends in ", " ahead of a lower-case reason, such as kBatchNothingScanned.
inline constexpr const char* kBatchPartlyScanned = " ::: ERROR: Not all files scanned, ";
inline constexpr const char* kBatchNothingScanned = "no file could be extracted, so none was scanned";
inline constexpr const char* kBatchHeaderDamaged = "archive header missing or corrupted";
inline constexpr const char* kBatchExeExists = " already exist. Do you want to overwrite this file ?";
// A whole message for when making an .EXE is not available.
inline constexpr const char* kSfxNotAvailable = "Making .EXE files is not available in this version of Brevane.";

// Backup sets.
inline constexpr const char* kBackupNoFiles = "There are no files to archive for this Backup Set.";
// Ends in a blank line, so the path follows. kBackupSkipped begins with one, so it can follow that
// path.
inline constexpr const char* kBackupDeleteError = "Error deleting the existing backup file:\r\n\r\n";
inline constexpr const char* kBackupOverwriteError = "Error overwriting the existing backup file:\r\n\r\n";
inline constexpr const char* kBackupSkipped = "\r\n\r\nBackup set skipped.";
inline constexpr const char* kBackupInvalidMethod = "Invalid backup method.";
inline constexpr const char* kBackupSaveTitle = "Save Backup To ...";
inline constexpr const char* kBackupNotMade =
    "The backup archive could not be made. Earlier backups were left as they were.";
// Both headings end with a blank line before the list of backup set names.
inline constexpr const char* kBackupErrors = "There were errors trying to create following backup sets:\r\n\r\n";
inline constexpr const char* kBackupsCreated = "Backups created successfully for:\r\n\r\n";
// Ends in a space for the backup set's name.
inline constexpr const char* kQuickBackupDone = "Backup created successfully for backup set: ";
inline constexpr const char* kQuickBackupFailed = "Backup failed or aborted.";
inline constexpr const char* kBackupNeedName = "You must enter a Backup Set Name before saving.";
// Names the characters a backup set name must not contain.
inline constexpr const char* kBackupInvalidName =
    "The Backup Set Name you entered is invalid. You cannot\r\nuse the following characters: <, >, |, \", \\";
inline constexpr const char* kBackupNeedFolder = "You must enter the Backup Storage Folder before saving.";
inline constexpr const char* kBackupNeedFiles =
    "You must select at least one file or folder to backup \r\nbefore saving.";
// Read in order: this text, the other set's name, kBackupNameClashIn, the folder, then
// kBackupNameClashEnd. The quote opened here is closed by kBackupNameClashIn.
inline constexpr const char* kBackupNameClash =
    "The backups of this set would be written over those of the\r\nbackup set \"";
inline constexpr const char* kBackupNameClashIn = "\" in the same storage folder:\r\n\r\n";
inline constexpr const char* kBackupNameClashEnd =
    "\r\n\r\nPlease choose another name, archive format, storage folder\r\nor number of generations for this "
    "backup set.";
inline constexpr const char* kBackupSelectToModify = "Please select a backup set first before\r\ntrying to modify.";
inline constexpr const char* kBackupScriptMissing =
    "The script file for the backup set you selected \r\nseems to be missing.";
inline constexpr const char* kBackupScriptCorrupt =
    "The backup script you selected seems to be corrupted.\r\nBrevane was unable to read the script properly.";
inline constexpr const char* kBackupSelectToRemove =
    "Please select a backup set first before\r\ntrying to remove it.";
inline constexpr const char* kBackupConfirmRemove = "Are you sure you want to remove the \r\nselected backup set ?";
// Ends in a line break, so more text can follow the question.
inline constexpr const char* kBackupTrashBackups =
    "Do you want Brevane to move the backups of this backup set\r\nto the Trash ?\r\n";
// This and the two messages after it end with a blank line, so the path or file name comes below
// them.
inline constexpr const char* kBackupTrashFailed = "Unable to move this backup to the Trash:\r\n\r\n";
inline constexpr const char* kBackupNotRenumbered =
    "The backup set was not changed: its backups cannot be renumbered\r\nwithout touching a file it did not write:\r\n\r\n";
inline constexpr const char* kBackupRemoveFailed =
    "Unable to remove this backup set. Please see the help \r\nfile for instructions on how to manually remove "
    "this \r\nbackup set.";
inline constexpr const char* kBackupSaveFailed = "The backup script could not be saved:\r\n\r\n";
// Says several sets can be checked at once, so it can run many backups in one go.
inline constexpr const char* kBackupSelectToRun =
    "Please check or select at least one backup set in\r\nthe list. You can check more than one backup set\r\nto "
    "perform many backups simultaneously.";
inline constexpr const char* kBackupNoneSelected = "You did not select a Backup Set.";

// The wizard.
inline constexpr const char* kWizardNoFiles = "Please select at least one file or folder before proceeding.";
inline constexpr const char* kWizardNoTarget = "Please select the target folder before proceeding.";
inline constexpr const char* kWizardNoName = "You must enter a file name before proceeding.";
// A yes or no question; kWizardNotAFile is for when the name is taken by something that is not a
// file.
inline constexpr const char* kWizardOverwrite =
    "The file name you entered already exist. Do you want to overwrite this file ?";
inline constexpr const char* kWizardNotAFile =
    "The name you entered is that of a folder or of something else that is\r\nno file. Please enter a different file name.";
inline constexpr const char* kWizardNoArchive = "You must select an archive file before proceeding.";
inline constexpr const char* kWizardInvalidFile =
    "The file name you entered is invalid. Please select a different file.";

// Adding, deleting and new archives, and the writers' questions.
inline constexpr const char* kOpenArchiveFirst = "Please open an archive file before adding files.";
// Begins with a space, so it follows the count: 5 gives "5 files added or updated."
inline constexpr const char* kFilesAddedSuffix = " files added or updated.";
inline constexpr const char* kFilesCompressed = "Files Compressed: ";
inline constexpr const char* kArchivingCancelled = "Archiving operation cancelled.";
inline constexpr const char* kDiskFull = "Error creating archive. Disk full.";
// The list of part files goes between this and kUUPartsOverwrite, which opens a blank line before
// its question.
inline constexpr const char* kUUPartsExist = "These part files exist already:\r\n";
inline constexpr const char* kUUPartsOverwrite = "\r\n\r\nWould you like to overwrite them ?";
// An adding run that failed on the archive itself: the archive and why,
// ahead of the inputs it kept out.
inline constexpr const char* kArchiveNotOpened = "This archive could not be opened:\r\n";
// Ends in a line break for the archive's name; kNotAdded does the same for the inputs that follow.
inline constexpr const char* kArchiveNotWritten = "This archive could not be written:\r\n";
inline constexpr const char* kNotAdded = "These were not added:\r\n";
// Begins with " : ", so it follows an input's name on the same line.
inline constexpr const char* kNoFileToAdd = " : no file to add";
// The two texts differ only in their last sentence: "not created" for a new archive and "not
// changed" for an existing one.
inline constexpr const char* kNothingAdded = "No files were added. The archive was not created.";
inline constexpr const char* kNothingAddedUnchanged = "No files were added. The archive was not changed.";
// An archive viewed out of another lies in a temporary folder that goes
// when the program ends: before it is changed, the prefix, the archive it
// was taken from (or kTempCopyNoSource), the suffix.
inline constexpr const char* kTempCopyPrefix = "The archive shown is a temporary copy taken out of\r\n";
inline constexpr const char* kTempCopyNoSource = "another archive";
inline constexpr const char* kTempCopySuffix =
    "\r\n\r\nBrevane deletes it when it closes: this change will not be kept.\r\n"
    "Do you want to change the temporary copy anyway ?";
// Stands alone, carrying its own "No files were added", unlike the three pieces above that make up
// one question.
inline constexpr const char* kNoMoveIntoTempCopy =
    "Files are not moved into a temporary copy: they would be lost with it.\r\nNo files were added.";

// Uses lone "\r" breaks, so it is shown on three lines.
inline constexpr const char* kNoneSelectedToDelete =
    "No files were deleted because none were selected.\rTo delete files, please select one or more files\rfirst.";
inline constexpr const char* kDeleteWholeArchive =
    "Deleting all the files in the archive will delete the\r\nwhole archive. Do you want to proceed ?";
// Singular and plural forms of the same question.
inline constexpr const char* kDeleteSelectedFile = "Are you sure you want to\rDELETE the selected file ?";
inline constexpr const char* kDeleteSelectedFiles = "Are you sure you want to\rDELETE the selected files ?";
// Both begin with a space, so the count comes first; " file" suits a count of 1 and " files" any
// other.
inline constexpr const char* kOneFileDeleted = " file successfully deleted.";
inline constexpr const char* kFilesDeleted = " files successfully deleted.";
// Shown when the writer of the archive's type refuses to delete entries:
// the prefix, the type's name, the suffix.
inline constexpr const char* kCannotDeletePrefix = "Files cannot be deleted from a ";
// With a type named T the whole reads "Files cannot be deleted from a T archive. The archive was
// not changed."
inline constexpr const char* kCannotDeleteSuffix = " archive. The archive was not changed.";
// A delete that changed nothing: the library's reason follows.
inline constexpr const char* kDeleteFailed = "The selected files were not deleted. The archive was not changed.\r\n\r\n";

// Each ends in a space, so a name follows as the running status.
inline constexpr const char* kDeletingPrefix = "Deleting: ";
inline constexpr const char* kCompressingPrefix = "Compressing: ";
inline constexpr const char* kScanningPrefix = "Scanning Directory: ";

// A whole message about disk space; the three labels below give its figures.
inline constexpr const char* kInsufficientSpace =
    "Brevane is unable to complete this operation \r\ndue to insufficient disk space.";
inline constexpr const char* kDisketteCapacity = "Diskette capacity error.";
inline constexpr const char* kDrive = "Drive ";
// The three labels are padded to 16 characters each, "Required space: ", "Free space    : " and
// "Disk capacity : ", so the values that follow line up in a column.
inline constexpr const char* kRequiredSpace = "Required space: ";
inline constexpr const char* kFreeSpace = "Free space    : ";
inline constexpr const char* kDiskCapacity = "Disk capacity : ";
inline constexpr const char* kDisketteFull =
    "Your diskette is full. Please insert an empty diskette, then\r\nclick OK to proceed. Click Cancel if you want "
    "to abort.";
// Takes the place of a value that could not be read.
inline constexpr const char* kNotAvailable = "not available";
inline constexpr const char* kDiskWriteError =
    "Error writing to disk. The disk may have bad \r\nsectors or drive may be faulty.";
inline constexpr const char* kWriteProtected =
    "Your disk seems to be write protected. Please unprotect \r\nyour disk and click \"OK\" to continue, or click "
    "\"Cancel\" \r\nto abort.";
// Begins with a space after a file name and ends in "\r\r", leaving a blank line before
// kWriteToFile.
inline constexpr const char* kNonWriteableSuffix = " is Read Only, System File, or Hidden File ...\r\r";
inline constexpr const char* kWriteToFile = "Write to this file ?";

// Ends in "\r" and three spaces, so the file's name is indented on the next line; kWithThisFile
// comes before the second file's details.
inline constexpr const char* kReplaceThisFile = "Do you want to replace this file:\r   ";
inline constexpr const char* kWithThisFile = "With this file ?";
// kSize and kBytes go on either side of the byte count: 100 gives "Size: 100 bytes ". kDate takes
// a date after it.
inline constexpr const char* kSize = "Size: ";
inline constexpr const char* kBytes = " bytes ";
inline constexpr const char* kDate = "Date: ";
// The replace question's date pattern ("/" and ":" are the run's separators).
inline constexpr const char* kReplaceDatePattern = "mm/dd/yy hh:nn";

// Ends in "\r\r", leaving a blank line before kOverwriteThisFile.
inline constexpr const char* kFileAlreadyExist = "File already exist.\r\r";
inline constexpr const char* kOverwriteThisFile = "Would you like to overwrite this file ?";
// A file at the tar's name beside a tar.gz the run writes.
inline constexpr const char* kTarNameToTrash =
    "Would you like to move it to the Trash and put the tar of the new archive in its place ?";
// An existing tar.gz the run changes: its entries stay.
inline constexpr const char* kAddToThisArchive = "Would you like to add the files to this archive ?";

// Deleting in the file dialogs' file list.
inline constexpr const char* kConfirmTrashFile = "Are you sure you want to move \"";
// The file's name goes between each opening and its ending, inside the quotes they make.
inline constexpr const char* kConfirmTrashFileEnd = "\" to the Trash ?";
inline constexpr const char* kTrashFileFailed = "Unable to move \"";
inline constexpr const char* kTrashFileFailedEnd = "\" to the Trash.";
// A file set aside for a new archive that could not be put back.
inline constexpr const char* kRestoreFailed = "Brevane could not put \"";
// Read in order: kRestoreFailed, the file's name, this, its name in the Trash, then
// kRestoreFailedEnd, which closes the last quote.
inline constexpr const char* kRestoreFailedMiddle = "\" back in its place. It is still in the Trash as \"";
inline constexpr const char* kRestoreFailedEnd = "\".";
// The comment window, when the library refused the comment.
inline constexpr const char* kCommentNotSaved = "The archive comment was not saved.\r\n\r\n";

}  // namespace brevane::msgtext
