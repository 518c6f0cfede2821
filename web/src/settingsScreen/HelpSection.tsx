import { BookOpen } from "lucide-react";
import { openGuide } from "../diagnostics";
import { Button } from "../ui";
import { Card } from "./controls";

export function HelpSection() {
  return (
    <div className="flex max-w-3xl flex-col gap-6">
      <Card label="Guia do usuário">
        <div>
          <h3 className="text-base font-semibold">Guia do usuário</h3>
          <p className="text-sm text-muted-foreground">Aprenda a usar o Orvalen Projeção.</p>
        </div>
        <div>
          <Button variant="primary" onClick={() => void openGuide("settings_link")}>
            <BookOpen size={16} aria-hidden />
            Abrir guia
          </Button>
        </div>
      </Card>
    </div>
  );
}
