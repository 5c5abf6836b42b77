{ A complete resident owner of Dvardek in Delphi, on its client
  (clients/delphi/DvardekClient.pas).

    ResidentOwner <Dvardek.exe> <trace log> <source> <destination> [<source> <destination> ...]

  It starts one resident Dvardek, has it decrypt each source to its
  destination, prints each outcome and why a file was not decrypted, and
  ends it. Exit code: 0 every file was decrypted, 1 some were not,
  2 Dvardek could not be started or was lost during the run.

  Builds with Delphi 2009 or later (dcc32 or dcc64), and with Free Pascal 3.2
  in Delphi mode (fpc -Mdelphi -Twin32 or -Twin64, -Fu<the client's folder>). }
program ResidentOwner;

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

procedure SayLines(const Lines: TDvardekLines);
var
  Line: string;
begin
  for Line in Lines do
    Say('    log: ' + Line);
end;

procedure StopAndSay(Dvardek: TDvardekResident);
begin
  try
    Say('Dvardek ended with exit code ' + IntToStr(Dvardek.Stop));
  except
    on E: EDvardek do
      Say(E.Message);
  end;
end;

var
  Args: ^TArgs;
  ArgCount, I, Failed: Integer;
  Dvardek: TDvardekResident;
  Answer: NativeUInt;
  Offset: Int64;

begin
  Args := CommandLineToArgvW(GetCommandLineW, ArgCount);
  if (Args = nil) or (ArgCount < 5) or (ArgCount mod 2 = 0) then
  begin
    Say('usage: ResidentOwner <Dvardek.exe> <trace log> <source> <destination> [<source> <destination> ...]');
    ExitCode := 2;
    Exit;
  end;
  // guide-region: resident
  try
    Dvardek := TDvardekResident.Create(Args^[1], Args^[2]);
  except
    on E: EDvardek do
    begin
      Say('Dvardek could not be started: ' + E.Message);
      Offset := 0;
      SayLines(DvardekReadLogGained(Args^[2], Offset));
      ExitCode := 2;
      Exit;
    end;
  end;
  try
    Say('request kind ' + IntToStr(Dvardek.DecryptKind) + ' (Dvardek serves kinds up to ' +
      IntToStr(Dvardek.ServedKinds) + ')');
    Failed := 0;
    I := 3;
    while I + 1 < ArgCount do
    begin
      DeleteFileW(Args^[I + 1]); // the library's overwrite flag is off: an old copy fails the request
      try
        Answer := Dvardek.Decrypt(Args^[I], Args^[I + 1]);
      except
        on E: EDvardek do
        begin
          if E.Reason = dfResidentDied then
            Say(string(Args^[I]) + ': Dvardek ended during the request, exit code 0x' + IntToHex(E.ExitCode, 8))
          else
            Say(string(Args^[I]) + ': ' + E.Message);
          if E.Reason = dfTimedOut then
            DeleteFileW(Args^[I + 1]); // perhaps a partial copy
          SayLines(Dvardek.ReadLogGained);
          StopAndSay(Dvardek);
          ExitCode := 2;
          Exit;
        end;
      end;
      if Answer = RequestDecrypted then
        Say(string(Args^[I]) + ': decrypted')
      else
      begin
        Say(string(Args^[I]) + ': not decrypted: ' + DvardekAnswerName(Answer));
        Inc(Failed);
      end;
      SayLines(Dvardek.ReadLogGained); // a line gives the reason
      Inc(I, 2);
    end;
    StopAndSay(Dvardek);
    if Failed > 0 then
      ExitCode := 1
    else
      ExitCode := 0;
  finally
    Dvardek.Free;
    LocalFree(HLOCAL(Args));
  end;
  // guide-region-end
end.
