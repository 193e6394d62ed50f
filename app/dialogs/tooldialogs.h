#pragma once
// The convert and UU-encode dialogs of the tool commands: they only check
// what was entered and return OK; the caller does the work.

#include <QDialog>
#include <memory>
#include <string>

#include "app/main/typelists.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
namespace Ui {
class TfmConvertArc;
class TfmUUEncode;
}  // namespace Ui

namespace brevane {

// The output formats of the convert dialog are the output choices of the
// table of archive types (OutputChoices in app/main/typelists.h), each
// giving the output its extension: "GZipTar" shows the name the converter
// leaves. The positions of two of them:
inline const int kConvertGZipTar = OutputChoiceIndex(vsk::atTarGZip);
inline const int kConvertCabinet = OutputChoiceIndex(vsk::atCab);

class TfmConvertArc : public QDialog {
  Q_OBJECT

 public:
  explicit TfmConvertArc(QWidget* Parent = nullptr);
  ~TfmConvertArc() override;

  void FormActivate();
  void cbFormatChange();
  void rxfedOutputEnter();
  void ckDeleteOrgClick();
  void buConvertClick();

  std::string InputName() const;
  std::string OutputName() const;
  // The file the conversion leaves: the output, or for "GZipTar" the name
  // the converter gives the gzip of its tar.
  std::string MadeName() const;
  // The existing output file the user agreed to have replaced; "" when the
  // output did not exist.
  const std::string& ReplacedOutput() const { return FReplacedOutput; }

  QLineEdit* rxfedInput;
  QLineEdit* rxfedOutput;
  QToolButton* buInputBrowse;
  QToolButton* buOutputBrowse;
  QComboBox* cbFormat;
  QCheckBox* ckVerify;
  QCheckBox* ckDeleteOrg;
  QPushButton* buConvert;
  QPushButton* buCancel;
  QPushButton* buHelp;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // The extension the chosen format gives the output.
  std::string ChosenExtension() const;

  std::unique_ptr<Ui::TfmConvertArc> ui;
  std::string FReplacedOutput;
  // Whether the user chose the output: until then it follows the input.
  bool FOutputChosen = false;
};

class TfmUUEncode : public QDialog {
  Q_OBJECT

 public:
  explicit TfmUUEncode(QWidget* Parent = nullptr);
  ~TfmUUEncode() override;

  void rgEncodeClick();
  void rxfedOutputEnter();
  void buOKClick();

  std::string InputName() const;
  std::string OutputName() const;
  // 0 UUEncode, 1 XXEncode.
  int Encoding() const;
  // The output box takes the focus when the input is given, else the input.
  void FormShow();

  QLineEdit* rxfedInput;
  QLineEdit* rxfedOutput;
  QToolButton* buInputBrowse;
  QToolButton* buOutputBrowse;
  QRadioButton* rbUUEncode;
  QRadioButton* rbXXEncode;
  QComboBox* cbSpanSize;
  QPushButton* buOK;
  QPushButton* buCancel;
  QPushButton* buHelp;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  std::unique_ptr<Ui::TfmUUEncode> ui;
};

// The filter of the convert dialog's input: every archive the program
// offers to open.
std::string ConvertInputFilter();
// A name with its extension (of the last component) replaced.
std::string ReplaceExtension(const std::string& Name, const std::string& Ext);
// Name with its archive extension (".tar.gz" counts as one) replaced by Ext.
std::string ReplaceArchiveExtension(const std::string& Name, const std::string& Ext);

}  // namespace brevane
