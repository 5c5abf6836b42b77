{ A complete one-shot owner of Dvardek in Delphi, on its client
  (clients/delphi/DvardekClient.pas).

    OneShotOwner <Dvardek.exe> <source> <destination> <trace log>

  It runs Dvardek once, in a job object, to decrypt one file; the run ends
  with its answer as the exit code, and the trace log's lines say more.
  Exit code: 0 decrypted, 1 not decrypted (the answer says why),
  2 Dvardek could not be started or did not end by itself.

  Builds with Delphi 2009 or later (dcc32 or dcc64), and with Free Pascal 3.2
  in Delphi mode (fpc -Mdelphi -Twin32 or -Twin64, -Fu<the client's folder>). }
program OneShotOwner;

{$APPTYPE CONSOLE}
{$IFDEF FPC}
  {$MODE DELPHI}
  {$MODESWITCH UNICODESTRINGS} // string is UTF-16, as in Delphi
{$ENDIF}

uses
{$IFDEF FPC}
  Windows, SysUtils,
{$ELSE}
  Winapi.Windows, System.SysUtils,
{$ENDIF}
  DvardekClient;

// guide-region: interop
// The command line as UTF-16: ParamStr can lose characters in some compilers.
function CommandLineToArgvW(lpCmdLine: PWideChar; out pNumArgs: Integer): Pointer; stdcall;
  external 'shell32.dll' name 'CommandLineToArgvW';
// guide-region-end

type
  TArgs = array[0..16383] of PWideChar; // a command line holds at most 32767 characters

// Text out: UTF-16 to a console, UTF-8 to a file or pipe.
procedure Say(const Text: string);
var
  Line: string;
  Bytes: array of Byte;
  Mode, Written: DWORD;
  N: Integer;
begin
  Line := Text + #13#10;
  if GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), Mode) then
    WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), PWideChar(Line), Length(Line), Written, nil)
  else
  begin
    N := WideCharToMultiByte(CP_UTF8, 0, PWideChar(Line), Length(Line), nil, 0, nil, nil);
    SetLength(Bytes, N);
    WideCharToMultiByte(CP_UTF8, 0, PWideChar(Line), Length(Line), @Bytes[0], N, nil, nil);
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), Bytes[0], N, Written, nil);
  end;
end;

var
  Args: ^TArgs;
  ArgCount: Integer;
  Source, Line: string;
  Code: DWORD;
  Offset: Int64;

begin
  Args := CommandLineToArgvW(GetCommandLineW, ArgCount);
  if (Args = nil) or (ArgCount <> 5) then
  begin
    Say('usage: OneShotOwner <Dvardek.exe> <source> <destination> <trace log>');
    ExitCode := 2;
    Exit;
  end;
  Source := Args^[2];
  DeleteFileW(Args^[3]); // the library's overwrite flag is off: an old copy would fail the run
  // guide-region: oneshot-outcome
  try
    Code := DvardekRunOnce(Args^[1], Source, Args^[3], Args^[4]);
  except
    on E: EDvardek do
    begin
      if E.Reason = dfTimedOut then
        DeleteFileW(Args^[3]); // perhaps a partial copy
      Say(Source + ': ' + E.Message);
      ExitCode := 2;
      Exit;
    end;
  end;
  Offset := 0;
  for Line in DvardekReadLogGained(Args^[4], Offset) do
    Say('    log: ' + Line);

  // The exit code is the answer: 10 decrypted, else the reason. Any other
  // code: Dvardek did not end by itself (or predates the exit code, and then
  // ends with 0 whatever became of the file: its log says).
  if Code = RequestDecrypted then
  begin
    Say(Source + ': decrypted');
    ExitCode := 0;
  end
  else if (Code <> RequestFailed) and (DvardekAnswerName(Code) <> '') then
  begin
    Say(Source + ': not decrypted: ' + DvardekAnswerName(Code));
    ExitCode := 1;
  end
  else
  begin
    Say(Source + ': Dvardek ended with exit code 0x' + IntToHex(Code, 8));
    ExitCode := 2;
  end;
  // guide-region-end
  LocalFree(HLOCAL(Args));
end.
